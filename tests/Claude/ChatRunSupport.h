#pragma once

// A chat run against tools/fake-claude as a real child: a temp HOME whose
// ~/.local/bin/claude is the fake, a temp project, and every published update kept,
// with a mirror log that applies each published op and must equal the run's log.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "Claude/ChatRun.h"
#include "Claude/ClaudeProcess.h"
#include "Support/UUID.h"
#include "common/FakeClaude.h"
#include "common/TestSupport.h"

namespace lumbra::test {

inline const Date fixedNow = Date::sinceReference(800'000'000);

// Every update a run publishes, and a mirror kept by applying its ops.
struct RunRecorder {
    std::vector<ChatUpdate> updates;
    ChatLog mirror;
    int mirrorMismatches = 0;

    void attach(ChatRun& run) {
        mirror = run.log();
        run.onUpdate = [this, &run](const ChatUpdate& update) {
            updates.push_back(update);
            if (auto* op = update.as<ChatOp>()) mirror.apply(*op);
            if (!(mirror == run.log())) ++mirrorMismatches;
        };
    }
    std::vector<ChatOp> ops() const {
        std::vector<ChatOp> out;
        for (const auto& update : updates)
            if (auto* op = update.as<ChatOp>()) out.push_back(*op);
        return out;
    }
    std::size_t results() const {
        std::size_t count = 0;
        for (const auto& op : ops())
            if (auto* event = op.as<ChatOp::Event>(); event && event->event.as<ClaudeEvent::Result>()) ++count;
        return count;
    }
};

inline Chat newChat(const UUID& projectID) {
    return Chat::make(projectID, UUID::random().lowercase(), "New chat", Date::sinceReference(700'000'000));
}

class ChatRunTest : public ::testing::Test {
protected:
    IsolatedHome home;
    TempDir projectDir;
    FakeClaude fake;
    Project project = Project::make(UUID::random(), "shop", projectDir.path().string(), Date::sinceReference(1));
    std::unique_ptr<ChatRun> run;
    RunRecorder recorder;

    void SetUp() override { installClaude(home.path(), FakeClaude::executable()); }

    ChatRun& make(Chat chat) {
        run = std::make_unique<ChatRun>(std::move(chat), project);
        run->clock = [] { return fixedNow; };
        run->closeGrace = std::chrono::milliseconds(200);
        recorder.attach(*run);
        return *run;
    }
    ChatRun& make() { return make(newChat(project.id)); }

    bool waitFor(const std::function<bool()>& done) { return runLoopUntil(done); }
    bool waitForResults(std::size_t count) { return waitFor([&] { return recorder.results() >= count; }); }
    bool waitForStdin(const std::function<bool(const std::vector<std::string>&)>& done) {
        return waitFor([&] { return done(fake.stdinLines()); });
    }
    bool waitForIdleWithoutProcess() { return waitFor([&] { return !run->process() && !run->state().isWorking; }); }

    void TearDown() override {
        if (!run) return;
        // No child may outlive its test.
        std::optional<pid_t> pid = run->process() ? run->process()->pid() : std::nullopt;
        run->close();
        if (pid) runLoopUntil([&] { return ::kill(*pid, 0) != 0 && errno == ESRCH; });
        run.reset();
    }
};

inline JSONValue json(std::string_view text) {
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

}  // namespace lumbra::test
