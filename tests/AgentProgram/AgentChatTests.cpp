#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "Agent/AgentSocket.h"
#include "Chat/ProjectFolder.h"
#include "Chat/Workspace.h"
#include "Claude/ChatRun.h"
#include "Claude/ChatTranscript.h"
#include "Support/UUID.h"
#include "common/AgentChatFixture.h"
#include "common/AgentProgram.h"
#include "common/HungFolder.h"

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

namespace {

// A folder that hangs, as a dead mount's does, in a project beside one that answers, and
// the agent and a client of a test.
class HungProject : public AgentChat {
protected:
    // What "at once" is held to: far more than the agent takes, far less than the wait
    // for an event.
    static constexpr auto atOnce = 10s;

    TempDir scratch;
    std::unique_ptr<HungFolder> folder;
    std::unique_ptr<ChildProcess> host;
    std::unique_ptr<AgentTestClient> client;

    void TearDown() override {
        // The folder goes first: a call of the agent's still waiting in it fails, and the
        // agent can end.
        folder.reset();
        client.reset();
        host.reset();
    }

    // A script whose reply streams on through the test.
    static std::string longStream() {
        std::string stream = "init\nwait \"type\":\"user\"\n";
        for (int line = 1; line <= 2000; ++line) stream += "reply Streamed line " + std::to_string(line) + "\nsleep 20\n";
        return stream + "result\n";
    }
};

// The project's support folder hangs: a chat asks to approve a plan in it while a chat of
// the other project streams its reply.
class HungProjectFolder : public HungProject {
protected:
    static constexpr const char* planText = "# Plan: Header\n\n1. Stick it.";

    Project stuck = Project::make(UUID::random(), "stuck", (home.path() / "stuck").string(), Date::now());
    Chat planChat = Chat::make(stuck.id, UUID::random().lowercase(), "Plan", Date::now());
    // What the client got of each chat.
    std::size_t streamed = 0;
    bool card = false;
    std::vector<ChatOp::Notice> notices;
    bool noticeBeforeCard = false;

    void SetUp() override {
        AgentChat::SetUp();
        std::filesystem::create_directories(stuck.path);
        folder = std::make_unique<HungFolder>(ProjectFolder(stuck.path).root(), scratch.path());
    }

    // The other chat streams, then the plan request comes in the hung project.
    void askForThePlan() {
        claude.script(longStream());
        host = startHostAgent(logs / "agent.log");
        client = std::make_unique<AgentTestClient>(AgentSocket::path());
        client->onEvent = [&](const AgentEvent& event) {
            const auto* update = event.as<AgentEvent::Update>();
            const auto* op = update ? update->update.as<ChatOp>() : nullptr;
            if (!op) return;
            if (update->chatID == chat.id && op->as<ChatOp::Event>()) ++streamed;
            if (update->chatID != planChat.id) return;
            if (const auto* claudeEvent = op->as<ChatOp::Event>())
                if (const auto* permission = claudeEvent->event.as<ClaudeEvent::Permission>())
                    card = card || permission->request.requestID == "plan-1";
            if (const auto* notice = op->as<ChatOp::Notice>()) {
                notices.push_back(*notice);
                noticeBeforeCard = !card;
            }
        };
        client->send(AgentRequest{AgentRequest::Open{project, chat}});
        client->send(AgentRequest{AgentRequest::Open{stuck, planChat}});
        ASSERT_TRUE(client->waitFor<AgentEvent::Snapshot>(2));
        client->send(AgentRequest{AgentRequest::Send{chat.id, "Stream"}});
        ASSERT_TRUE(runLoopUntil([&] { return streamed >= 1; }));

        // The streaming chat's Claude Code has read its script: the next one plays this.
        claude.script("init\nwait \"type\":\"user\"\n"
                      R"(print {"type":"control_request","request_id":"plan-1","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":{"plan":"# Plan: Header\n\n1. Stick it."}}})"
                      "\nawait-response plan-1\nreply Built.\nresult\n");
        client->send(AgentRequest{AgentRequest::Send{planChat.id, "Plan the header"}});
        ASSERT_TRUE(runLoopUntil([&] { return card; }, atOnce)) << "the plan card didn't show while its folder hangs";
        auto before = streamed;
        ASSERT_TRUE(runLoopUntil([&] { return streamed >= before + 5; }, atOnce))
            << "the other chat's stream stopped at " << streamed << " lines";
        // Said unsaved ahead of the request, as a plan the folder can't take is: every
        // client shows Claude's plan from the start.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(noticeBeforeCard);
        EXPECT_EQ(notices[0].unsavedPlan, "plan-1");
        EXPECT_TRUE(notices[0].isError);
        EXPECT_EQ(notices[0].text, ChatRun::planNotSavedNotice(ProjectFolder(stuck.path).root().string() +
                                                               " doesn't answer, so the plan is written there only once it does"));
    }
    // Approves the plan as Claude Code asked it, carrying no plan of the person's: the
    // agent takes the plan's file.
    void approve() { client->send(AgentRequest{AgentRequest::Answer{planChat.id, "plan-1", ClaudePermissionDecision::allow()}}); }
    // The plan Claude Code was given back with its approval.
    std::optional<std::string> approvedPlan() const {
        for (const auto& line : claude.stdinLines()) {
            auto value = JSONValue::parse(line);
            if (!value || (*value)["response"]["request_id"].string() != "plan-1") continue;
            auto plan = (*value)["response"]["response"]["updatedInput"]["plan"].string();
            return plan.value_or("");
        }
        return std::nullopt;
    }
};

}  // namespace

// Approved while the folder still hangs, the plan is read back after it was saved: the
// older plan the file held is never taken for the person's edit.
TEST_F(HungProjectFolder, ShowsAtOnceAndIsSavedWhenTheFolderAnswers) {
    std::filesystem::create_directories(folder->source() / "plans");
    std::ofstream(folder->source() / "plans/header.md") << "# Plan: Header\n\nAn older plan.";
    ASSERT_NO_FATAL_FAILURE(askForThePlan());
    approve();
    client->sync();
    EXPECT_FALSE(approvedPlan()) << "approved before the plan could be read back";

    folder->release();
    ASSERT_TRUE(runLoopUntil([&] { return approvedPlan().has_value(); }));
    EXPECT_EQ(approvedPlan(), planText);
    EXPECT_EQ(readFile(folder->source() / "plans/header.md"), planText);
    EXPECT_TRUE(runLoopUntil([&] { return saw(*client, "Built."); }));
    EXPECT_EQ(notices.size(), 1u);
}

// The folder answers but can't take the plan: nothing more is said, and the approval
// gives Claude's plan, not what the folder holds.
TEST_F(HungProjectFolder, ShowsAtOnceAndIsApprovedAsClaudeWroteItWhenTheFolderCantTakeIt) {
    std::ofstream(folder->source() / "plans") << "a file where the plan folder should be";
    ASSERT_NO_FATAL_FAILURE(askForThePlan());
    folder->release();
    approve();
    ASSERT_TRUE(runLoopUntil([&] { return approvedPlan().has_value(); }));
    EXPECT_EQ(approvedPlan(), planText);
    EXPECT_TRUE(runLoopUntil([&] { return saw(*client, "Built."); }));
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(readFile(folder->source() / "plans"), "a file where the plan folder should be");
}

// Files asked for in the hung project hold only the client that asked: another client's
// file requests into the other project are answered meanwhile, and once the folder answers
// the asker gets its answers in the order it asked.
TEST_F(HungProjectFolder, FilesAskedForInItHoldOnlyTheAsker) {
    Workspace workspace;
    workspace.projects = {stuck, project};
    workspace.save(Workspace::defaultURL());
    writeFile(ProjectFolder(project.path).plans() / "a.md", "# A plan\n");
    host = startHostAgent(logs / "agent.log");
    client = std::make_unique<AgentTestClient>(AgentSocket::path());
    AgentTestClient other(AgentSocket::path());

    const auto stuckPlan = (ProjectFolder(stuck.path).plans() / "b.md").string();
    client->send(AgentRequest{AgentRequest::WritePlan{stuckPlan, "# B plan\n"}});
    client->send(AgentRequest{AgentRequest::ReadFile{"1", stuckPlan}});
    other.send(AgentRequest{AgentRequest::ReadFile{"2", (ProjectFolder(project.path).plans() / "a.md").string()}});
    ASSERT_TRUE(other.waitFor<AgentEvent::File>(1, atOnce)) << "a hung folder held another client";
    EXPECT_EQ(other.all<AgentEvent::File>()[0].data, (Bytes{'#', ' ', 'A', ' ', 'p', 'l', 'a', 'n', '\n'}));
    EXPECT_EQ(client->count<AgentEvent::File>(), 0u);

    std::filesystem::create_directories(folder->source() / "plans");
    folder->release();
    ASSERT_TRUE(client->waitFor<AgentEvent::File>());
    EXPECT_EQ(client->all<AgentEvent::File>()[0].data, (Bytes{'#', ' ', 'B', ' ', 'p', 'l', 'a', 'n', '\n'}));
}

// Claude Code starts in its project's folder: one that hangs only once gone into, after
// the launch has looked at it, holds only that chat's start. Another project's chat
// starts meanwhile, the waiting chat says it waits, and starts once the folder answers.
TEST_F(HungProject, AStartHeldInItsFolderHoldsNoOtherStart) {
    Project stuck = Project::make(UUID::random(), "stuck", (home.path() / "dead").string(), Date::now());
    Chat waiting = Chat::make(stuck.id, UUID::random().lowercase(), "Waiting", Date::now());
    // Its attributes answer; going into it asks the server for access, which waits.
    folder = std::make_unique<HungFolder>(stuck.path, scratch.path(), "access");
    claude.script("init\nwait \"type\":\"user\"\nreply Started.\nresult\n");
    host = startHostAgent(logs / "agent.log");
    client = std::make_unique<AgentTestClient>(AgentSocket::path());
    bool repliedHere = false, repliedThere = false, told = false;
    client->onEvent = [&](const AgentEvent& event) {
        const auto* update = event.as<AgentEvent::Update>();
        const auto* op = update ? update->update.as<ChatOp>() : nullptr;
        if (!op) return;
        if (update->chatID == chat.id && op->as<ChatOp::Event>()) repliedHere = true;
        if (update->chatID != waiting.id) return;
        if (op->as<ChatOp::Event>()) repliedThere = true;
        if (const auto* notice = op->as<ChatOp::Notice>()) told = told || notice->text == ChatRun::startingNotice;
    };
    client->send(AgentRequest{AgentRequest::Open{stuck, waiting}});
    client->send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(client->waitFor<AgentEvent::Snapshot>(2));
    client->send(AgentRequest{AgentRequest::Send{waiting.id, "Start in the folder that hangs"}});
    ASSERT_TRUE(runLoopUntil([&] { return told; }, atOnce)) << "the waiting chat didn't say it waits";

    client->send(AgentRequest{AgentRequest::Send{chat.id, "Start here"}});
    bool startedMeanwhile = runLoopUntil([&] { return repliedHere; }, atOnce);
    bool heldMeanwhile = !repliedThere;
    folder->release();
    EXPECT_TRUE(startedMeanwhile) << "another project's chat didn't start while the folder hung";
    EXPECT_TRUE(heldMeanwhile) << "the waiting chat's Claude Code ran before its folder answered";
    EXPECT_TRUE(runLoopUntil([&] { return repliedThere; })) << "the waiting chat didn't start once its folder answered";
}

namespace {

// A started chat in a project on a mount that hangs: its log comes from Claude Code's
// transcript, which is found by the project folder's real path.
class HungProjectRoot : public HungProject {
protected:
    Project stuck = Project::make(UUID::random(), "stuck", (home.path() / "dead/stuck").string(), Date::now());
    Chat old = Chat::make(stuck.id, UUID::random().lowercase(), "Old", Date::now());

    void SetUp() override {
        AgentChat::SetUp();
        old.started = true;
        // Named by the folder's real path, found while it is there.
        std::filesystem::create_directories(stuck.path);
        writeFile(*ChatTranscript::file(old.id, stuck.path, home.path()),
                  R"({"type":"user","message":{"role":"user","content":"Remember the header."}})"
                  "\n"
                  R"({"type":"assistant","message":{"id":"m1","role":"assistant","content":[{"type":"text","text":"Header remembered."}]}})"
                  "\n");
        std::filesystem::remove(stuck.path);
        folder = std::make_unique<HungFolder>(home.path() / "dead", scratch.path());
        std::filesystem::create_directories(folder->source() / "stuck");
    }

    // The texts of the chat's person's messages and replies, in order.
    static std::vector<std::string> texts(const ChatLog& log) {
        std::vector<std::string> out;
        for (const auto& item : log.items()) {
            if (const auto* user = item.as<ChatItem::User>()) out.push_back(user->text);
            if (const auto* reply = item.as<ChatItem::Assistant>()) out.push_back(reply->text);
            if (const auto* notice = item.as<ChatItem::Notice>()) out.push_back(notice->text);
        }
        return out;
    }
};

}  // namespace

// Opening it holds only that chat: another project's chat streams on, another client is
// answered, and the chat shows that it waits; a message sent to it meanwhile goes, after
// its earlier conversation, once the folder answers. A client that opened it and went
// meanwhile is sent nothing.
TEST_F(HungProjectRoot, OpeningAChatInItHoldsOnlyThatChat) {
    claude.script(longStream());
    host = startHostAgent(logs / "agent.log");
    client = std::make_unique<AgentTestClient>(AgentSocket::path());
    std::size_t streamed = 0;
    ChatLog shown;  // the client's mirror of the old chat
    client->onEvent = [&](const AgentEvent& event) {
        if (const auto* snapshot = event.as<AgentEvent::Snapshot>(); snapshot && snapshot->chatID == old.id)
            shown = snapshot->log;
        const auto* update = event.as<AgentEvent::Update>();
        const auto* op = update ? update->update.as<ChatOp>() : nullptr;
        if (!op) return;
        if (update->chatID == chat.id && op->as<ChatOp::Event>()) ++streamed;
        if (update->chatID == old.id) shown.apply(*op);
    };
    client->send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(client->waitFor<AgentEvent::Snapshot>(1));
    client->send(AgentRequest{AgentRequest::Send{chat.id, "Stream"}});
    ASSERT_TRUE(runLoopUntil([&] { return streamed >= 1; }));

    // The streaming chat's Claude Code has read its script: the old chat's plays this.
    claude.script("init\nwait \"type\":\"user\"\nreply Footer too.\nresult\n");
    client->send(AgentRequest{AgentRequest::Open{stuck, old}});
    client->send(AgentRequest{AgentRequest::Send{old.id, "And the footer?"}});
    auto before = streamed;
    ASSERT_TRUE(runLoopUntil([&] { return streamed >= before + 5; }, atOnce))
        << "the other chat's stream stopped at " << streamed << " lines";
    AgentTestClient other(AgentSocket::path());
    other.send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(other.waitFor<AgentEvent::Snapshot>(1, atOnce)) << "another client wasn't answered";
    {
        AgentTestClient gone(AgentSocket::path());
        gone.send(AgentRequest{AgentRequest::Open{stuck, old}});
        gone.sync();
    }
    ASSERT_TRUE(runLoopUntil([&] { return !shown.items().empty(); }, atOnce)) << "the old chat showed nothing";
    EXPECT_EQ(texts(shown), std::vector<std::string>{std::string(ChatRun::restoringNotice)});

    folder->release();
    const std::vector<std::string> restored{"Remember the header.", "Header remembered.", "And the footer?",
                                            "Footer too."};
    ASSERT_TRUE(runLoopUntil([&] { return texts(shown) == restored; })) << testing::PrintToString(texts(shown));
    // Resumed: the transcript was found once the folder answered.
    std::vector<std::string> arguments;
    const auto header = claude.header(1);
    if (const auto* argv = header["argv"].array())
        for (const auto& argument : *argv) arguments.push_back(std::string(argument.string().value_or("")));
    EXPECT_NE(std::ranges::find(arguments, "--resume"), arguments.end()) << testing::PrintToString(arguments);
}

// Closed while its log is still being read, the chat takes none of it when the folder
// answers, nor the message sent to it; opened again, it comes back whole.
TEST_F(HungProjectRoot, AChatClosedWhileItWaitsDropsItsLateLog) {
    host = startHostAgent(logs / "agent.log");
    client = std::make_unique<AgentTestClient>(AgentSocket::path());
    client->send(AgentRequest{AgentRequest::Open{stuck, old}});
    client->send(AgentRequest{AgentRequest::Send{old.id, "Lost with the chat."}});
    client->send(AgentRequest{AgentRequest::Close{old.id}});
    client->send(AgentRequest{AgentRequest::Workspace{}});
    ASSERT_TRUE(client->waitFor<AgentEvent::Workspace>(1, atOnce)) << "the agent didn't answer while the folder hangs";
    folder->release();
    // The late log goes in the folder's turn, before the reopened chat's own.
    client->send(AgentRequest{AgentRequest::Open{stuck, old}});
    ASSERT_TRUE(runLoopUntil([&] {
        auto snapshots = client->all<AgentEvent::Snapshot>();
        return !snapshots.empty() && !snapshots.back().log.items().empty() &&
               snapshots.back().log.items().front().as<ChatItem::User>();
    }));
    client->sync();
    auto snapshots = client->all<AgentEvent::Snapshot>();
    EXPECT_EQ(texts(snapshots.back().log), (std::vector<std::string>{"Remember the header.", "Header remembered."}));
    EXPECT_FALSE(saw(*client, "Lost with the chat."));
    EXPECT_EQ(claude.header(0), JSONValue()) << "Claude Code was started for a closed chat";
}
