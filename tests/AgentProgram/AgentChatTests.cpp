#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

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

// Claude Code cut a tool's output inside an emoji, and JavaScript's JSON writer put the
// half it kept as a lone surrogate escape: the reply streams and stays with U+FFFD there,
// the rest of it as Claude Code wrote it.
TEST_F(AgentChat, AReplyWithALoneSurrogateShowsWhole) {
    claude.script(R"(init
wait "type":"user"
print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"It printed \"caf\ud83d"}},"session_id":"{{session_id}}"}
print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\" and stopped \ud83d\ude00."}},"session_id":"{{session_id}}"}
print {"type":"assistant","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":"It printed \"caf\ud83d\" and stopped \ud83d\ude00."}]},"session_id":"{{session_id}}"}
result
)");
    auto host = startHostAgent(logs / "agent.log");
    AgentTestClient client(AgentSocket::path());
    client.send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(client.waitFor<AgentEvent::Snapshot>());
    client.send(AgentRequest{AgentRequest::Send{chat.id, "Run the tool"}});
    ASSERT_TRUE(runLoopUntil([&] {
        auto all = client.all<AgentEvent::Status>();
        bool worked = std::any_of(all.begin(), all.end(), [](auto& s) { return s.status == ChatStatus::working; });
        return worked && statusIs(client, ChatStatus::idle);
    }));

    const std::string reply = "It printed \"caf\uFFFD\" and stopped \U0001F600.";
    // Streamed as it came.
    EXPECT_TRUE(saw(client, "It printed \\\"caf\uFFFD"));
    EXPECT_TRUE(saw(client, "\\\" and stopped \U0001F600."));
    // And kept: a client opening the chat now gets the whole reply.
    AgentTestClient later(AgentSocket::path());
    later.send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(later.waitFor<AgentEvent::Snapshot>());
    const ChatLog log = later.all<AgentEvent::Snapshot>().back().log;
    std::vector<std::string> replies;
    for (const auto& item : log.items())
        if (auto* assistant = item.as<ChatItem::Assistant>()) replies.push_back(assistant->text);
    EXPECT_EQ(replies, std::vector<std::string>{reply});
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
