#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "Agent/AgentSocket.h"
#include "Support/UUID.h"
#include "common/AgentChatFixture.h"
#include "common/AgentProgram.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// The agent serving chats whose `claude` is tools/fake-claude.
class AgentChat : public AgentChatFixture {
protected:
    bool statusIs(const AgentTestClient& client, ChatStatus status) const {
        auto all = client.all<AgentEvent::Status>();
        return !all.empty() && all.back().chatID == chat.id && all.back().status == status;
    }
    bool claudeRead(const std::string& text) const {
        for (const auto& line : claude.stdinLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    bool claudeSawTheEnd(std::size_t run = 0) const {
        std::size_t ends = 0;
        for (const auto& record : claude.records())
            if (record["eof"] == JSONValue(true)) ++ends;
        return ends > run;
    }
};

}  // namespace

TEST_F(AgentChat, APlainSocketClientDrivesAWholeChat) {
    claude.script(R"(init
wait "type":"user"
print {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}
await-response perm-1
reply Done listing.
result
wait "type":"user"
reply Thinking it over
wait "subtype":"interrupt"
result-error Interrupted
)");
    auto host = startHostAgent(logs / "agent.log");
    AgentTestClient client(AgentSocket::path());
    client.send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(client.waitFor<AgentEvent::Snapshot>());

    client.send(AgentRequest{AgentRequest::Send{chat.id, "List the files"}});
    ASSERT_TRUE(runLoopUntil([&] { return statusIs(client, ChatStatus::asking); }));
    client.send(AgentRequest{AgentRequest::Answer{chat.id, "perm-1", ClaudePermissionDecision::allow()}});
    ASSERT_TRUE(runLoopUntil([&] { return saw(client, "Done listing.") && statusIs(client, ChatStatus::idle); }));
    EXPECT_TRUE(claudeRead(R"("request_id":"perm-1")"));

    client.send(AgentRequest{AgentRequest::Send{chat.id, "Think about it"}});
    ASSERT_TRUE(runLoopUntil([&] { return saw(client, "Thinking it over"); }));
    client.send(AgentRequest{AgentRequest::Stop{chat.id}});
    ASSERT_TRUE(runLoopUntil([&] { return statusIs(client, ChatStatus::idle); }));
    EXPECT_TRUE(claudeRead(R"("subtype":"interrupt")"));

    // Claude Code was started with the agent itself as its MCP server.
    std::string arguments = claude.header()["argv"].line();
    EXPECT_NE(arguments.find("--mcp-config"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find(agentProgram()), std::string::npos) << arguments;

    client.send(AgentRequest{AgentRequest::Close{chat.id}});
    EXPECT_TRUE(runLoopUntil([&] { return claudeSawTheEnd(); }));
}

TEST_F(AgentChat, ANewerAgentEndsTheOlderOnesRuns) {
    claude.script("init\n");
    auto first = startHostAgent(logs / "first.log");
    AgentTestClient client(AgentSocket::path());
    client.send(AgentRequest{AgentRequest::Open{project, chat}});
    client.send(AgentRequest{AgentRequest::Send{chat.id, "Hello"}});
    ASSERT_TRUE(runLoopUntil([&] { return claudeRead("Hello"); }));
    EXPECT_FALSE(claudeSawTheEnd());

    auto second = startHostAgent(logs / "second.log");
    EXPECT_EQ(exitStatus(*first), 0);
    EXPECT_TRUE(runLoopUntil([&] { return claudeSawTheEnd(); })) << "the older agent's claude saw its input close";

    // The newer one serves.
    AgentTestClient next(AgentSocket::path());
    EXPECT_TRUE(next.isReady());
}
