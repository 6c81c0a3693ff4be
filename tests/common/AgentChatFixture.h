#pragma once

// A temp HOME whose `claude` is tools/fake-claude, with a project folder and a chat in
// it, and a folder for the logs of the agents a test starts.

#include <gtest/gtest.h>

#include <string>

#include "Chat/Chat.h"
#include "Chat/Project.h"
#include "Support/UUID.h"
#include "common/AgentTestClient.h"
#include "common/FakeClaude.h"
#include "common/TestSupport.h"

namespace lumbra::test {

class AgentChatFixture : public ::testing::Test {
protected:
    IsolatedHome home;
    FakeClaude claude;
    TempDir logs;
    Project project = Project::make(UUID::random(), "shop", (home.path() / "shop").string(), Date::now());
    Chat chat = Chat::make(project.id, UUID::random().lowercase(), "Chat", Date::now());

    void SetUp() override {
        installClaude(home.path(), FakeClaude::executable());
        std::filesystem::create_directories(project.path);
    }

    // Whether some event the client got, written out, holds `text`.
    static bool saw(const AgentTestClient& client, const std::string& text) {
        for (const auto& event : client.events)
            if (encodeLine(event).find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace lumbra::test
