// The chat host with real chat runs driving tools/fake-claude, and real socket clients.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "Chat/Workspace.h"
#include "common/AgentTestClient.h"
#include "common/FakeClaude.h"
#include "common/MirrorProcess.h"
#include "common/RawSocket.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

std::string delta(const std::string& text) {
    return R"(print {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
           text + R"("}}})";
}

const std::string permissionLine =
    R"(print {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"},"tool_use_id":"tu1"}})";
const std::string allowResponse =
    R"({"response":{"request_id":"perm-1","response":{"behavior":"allow","updatedInput":{"command":"ls"}},"subtype":"success"},"type":"control_response"})";

// A turn that uses a tool after asking for permission, then streams its answer.
const std::string toolTurn =
    "wait \"type\":\"user\"\n"
    R"(print {"type":"assistant","message":{"id":"m2","content":[{"type":"text","text":"Let me look."},{"type":"tool_use","id":"tu1","name":"Bash","input":{"command":"ls"}}]}})"
    "\n" +
    permissionLine +
    "\n"
    "await-response perm-1\n"
    R"(print {"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"tu1","content":"a.txt","is_error":false}]}})"
    "\n" +
    delta("Found ") + "\n" + delta("a.txt.") +
    "\n"
    "reply Found a.txt.\n"
    "result\n";

// A first turn that streams its reply, then the tool turn.
const std::string twoTurns = "init\n"
                             "wait \"type\":\"user\"\n" +
                             delta("Hel") + "\n" + delta("lo") +
                             "\n"
                             "reply Hello\n"
                             "result\n" +
                             toolTurn;

// A host on the socket of an isolated home, whose `claude` is fake-claude.
struct RunFixture {
    IsolatedHome home;
    FakeClaude fake;
    ChatHost host;
    Project project;
    Chat chat;

    RunFixture() {
        installClaude(home.path(), FakeClaude::executable());
        std::filesystem::create_directories(home.path() / "shop");
        project = Project::make(UUID::random(), "shop", (home.path() / "shop").string(), Date::now());
        chat = Chat::make(project.id, UUID::random().lowercase(), "New chat", Date::now());
        host.start(AgentSocket::path(), false);
    }
    std::unique_ptr<AgentTestClient> connect() {
        auto client = std::make_unique<AgentTestClient>(host.path());
        client->sync();  // greeted
        return client;
    }
    ChatRun* run() const { return host.runFor(chat.id); }
    bool runIs(ChatStatus status) const { return run() && run()->status() == status; }
    // The turn is over and its result is in the log.
    bool turnsDone(std::size_t results) const {
        if (!run() || run()->state().isWorking) return false;
        std::size_t count = 0;
        for (const auto& line : fake.stdinLines()) count += line.find("\"type\":\"user\"") != std::string::npos;
        return count >= results && !run()->state().isWorking;
    }
};

// What every greeted client should have been told, replayed from a watcher's updates:
// the status after each update, whenever it changed or the update was a state.
std::vector<AgentEvent::Status> expectedStatuses(const std::vector<AgentEvent::Update>& updates, ChatState state) {
    std::vector<AgentEvent::Status> out;
    ChatLog log;
    std::optional<ChatStatus> last;
    for (const auto& update : updates) {
        if (const auto* op = update.update.as<ChatOp>()) log.apply(*op);
        if (const auto* next = update.update.as<ChatState>()) state = *next;
        ChatStatus status = ChatStatus::of(log, state.isWorking);
        if (last == status && update.update.as<ChatOp>()) continue;
        last = status;
        out.push_back({update.chatID, status, state.chat});
    }
    return out;
}

}  // namespace

TEST(ChatHostRuns, UpdatesGoToWatchersAndStatusesToEveryone) {
    RunFixture f;
    f.fake.script(twoTurns);
    auto watcher = f.connect();
    auto other = f.connect();

    watcher->send(AgentRequest{AgentRequest::Open{f.project, f.chat}});
    ASSERT_TRUE(watcher->waitFor<AgentEvent::Snapshot>());
    auto snapshot = watcher->all<AgentEvent::Snapshot>().front();
    EXPECT_EQ(snapshot.chatID, f.chat.id);
    EXPECT_EQ(snapshot.state.chat, f.chat);
    EXPECT_EQ(snapshot.log, ChatLog{});
    other->sync();
    EXPECT_EQ(other->count<AgentEvent::Snapshot>(), 0u) << "the snapshot goes to the opener alone";

    // A streamed turn.
    watcher->send(AgentRequest{AgentRequest::Send{f.chat.id, "Say hello"}});
    ASSERT_TRUE(runLoopUntil([&] { return f.turnsDone(1) && f.run()->log().items().size() >= 2; }));
    watcher->sync();
    other->sync();
    EXPECT_EQ(other->count<AgentEvent::Update>(), 0u) << "updates go to watchers only";
    auto updates = watcher->all<AgentEvent::Update>();
    ChatLog replayed;
    for (const auto& update : updates)
        if (const auto* op = update.update.as<ChatOp>()) replayed.apply(*op);
    EXPECT_EQ(replayed, f.run()->log());
    auto expected = expectedStatuses(updates, snapshot.state);
    EXPECT_EQ(other->all<AgentEvent::Status>(), expected);
    EXPECT_EQ(watcher->all<AgentEvent::Status>(), expected);
    EXPECT_EQ(expected.back().status, ChatStatus::idle);
    EXPECT_EQ(expected.back().chat.title, "Say hello") << "the record travels with the status";

    // Opening again gives the run's own state and log, whatever record the request holds.
    Chat stale = f.chat;
    stale.title = "Stale";
    watcher->send(AgentRequest{AgentRequest::Open{f.project, stale}});
    ASSERT_TRUE(watcher->waitFor<AgentEvent::Snapshot>(2));
    auto again = watcher->all<AgentEvent::Snapshot>().back();
    EXPECT_EQ(again.state, f.run()->state());
    EXPECT_EQ(again.log, f.run()->log());

    // A second turn waits on a permission: a newly connected client hears of it.
    watcher->send(AgentRequest{AgentRequest::Send{f.chat.id, "List the files"}});
    ASSERT_TRUE(runLoopUntil([&] { return f.runIs(ChatStatus::asking); }));
    auto late = f.connect();
    EXPECT_EQ(late->all<AgentEvent::Status>(),
              (std::vector<AgentEvent::Status>{{f.chat.id, ChatStatus::asking, f.run()->chat()}}));

    watcher->send(AgentRequest{AgentRequest::Answer{f.chat.id, "perm-1", ClaudePermissionDecision::allow()}});
    ASSERT_TRUE(runLoopUntil([&] {
        auto lines = f.fake.stdinLines();
        return std::find(lines.begin(), lines.end(), allowResponse) != lines.end();
    }));
    ASSERT_TRUE(runLoopUntil([&] { return f.turnsDone(2) && f.runIs(ChatStatus::idle); }));
    late->sync();
    EXPECT_EQ(late->count<AgentEvent::Update>(), 0u);
    EXPECT_EQ(late->all<AgentEvent::Status>().back().status, ChatStatus::idle);

    // A watcher that leaves is forgotten; closing the chat ends its run and tells everyone.
    watcher->close();
    ASSERT_TRUE(runLoopUntil([&] { return f.host.clientCount() == 2; }));
    std::size_t before = other->count<AgentEvent::Status>();
    other->send(AgentRequest{AgentRequest::Close{f.chat.id}});
    other->sync();
    EXPECT_EQ(f.run(), nullptr);
    ASSERT_GT(other->count<AgentEvent::Status>(), before);
    EXPECT_EQ(other->all<AgentEvent::Status>().back().status, ChatStatus::idle);
    EXPECT_EQ(other->count<AgentEvent::Update>(), 0u);

    // A closed chat starts afresh from the workspace file on its next message.
    Workspace workspace;
    workspace.projects.push_back(f.project);
    workspace.chats.push_back(f.chat);
    workspace.save(Workspace::defaultURL());
    other->send(AgentRequest{AgentRequest::Send{f.chat.id, "Again"}});
    other->sync();
    ASSERT_NE(f.run(), nullptr);
    EXPECT_EQ(f.run()->state().chat.id, f.chat.id);
}

TEST(ChatHostRuns, GreetingNamesOnlyBusyChats) {
    RunFixture f;
    f.fake.script("init\nwait \"type\":\"user\"\n" + delta("thinking"));  // stays working
    auto app = f.connect();
    Chat idle = Chat::make(f.project.id, UUID::random().lowercase(), "Idle", Date::now());
    app->send(AgentRequest{AgentRequest::Open{f.project, idle}});
    app->send(AgentRequest{AgentRequest::Open{f.project, f.chat}});
    app->send(AgentRequest{AgentRequest::Send{f.chat.id, "Work"}});
    ASSERT_TRUE(runLoopUntil([&] { return f.run() && f.run()->log().streaming(); }));

    auto late = f.connect();
    EXPECT_EQ(late->all<AgentEvent::Status>(),
              (std::vector<AgentEvent::Status>{{f.chat.id, ChatStatus::working, f.run()->chat()}}));

    // When the agent ends, every run is closed and its Claude Code sees the end of input.
    f.host.stopAll();
    EXPECT_FALSE(f.run()->state().isWorking);
    ASSERT_TRUE(runLoopUntil([&] {
        for (const auto& record : f.fake.records())
            if (record["eof"].boolean().value_or(false)) return true;
        return false;
    }));
    late->sync();
    EXPECT_EQ(late->all<AgentEvent::Status>().back().status, ChatStatus::idle);
}


TEST(ChatHostRuns, AChatAskingOutsideATurnGreetsAsAsking) {
    // Claude Code ends its turn, then asks for a permission: the chat waits on the person
    // without working.
    RunFixture f;
    f.fake.script("init\nwait \"type\":\"user\"\nreply Done\nresult\n" + permissionLine + "\nawait-response perm-1\n");
    auto app = f.connect();
    app->send(AgentRequest{AgentRequest::Open{f.project, f.chat}});
    app->send(AgentRequest{AgentRequest::Send{f.chat.id, "Work"}});
    ASSERT_TRUE(runLoopUntil([&] { return f.run() && f.run()->log().hasPending() && !f.run()->state().isWorking; }));

    auto late = f.connect();
    EXPECT_EQ(late->all<AgentEvent::Status>(),
              (std::vector<AgentEvent::Status>{{f.chat.id, ChatStatus::asking, f.run()->chat()}}));
}

TEST(ChatHostRuns, MirrorInAnotherProcessEqualsTheRunAndAnswersPermissions) {
    RunFixture f;
    f.fake.script("init\n" + toolTurn);
    MirrorProcess mirror(f.host.path(), f.project, f.chat, {"--send", "List the files", "--allow"});
    ASSERT_EQ(mirror.line(), "loaded");

    // The permission is answered from the mirror's process, and reaches Claude Code as
    // the exact control response.
    ASSERT_TRUE(runLoopUntil([&] {
        auto lines = f.fake.stdinLines();
        return std::find(lines.begin(), lines.end(), allowResponse) != lines.end();
    }));
    ASSERT_TRUE(runLoopUntil([&] { return f.turnsDone(1) && f.runIs(ChatStatus::idle); }));

    auto result = mirror.finish();
    ASSERT_TRUE(result.object()) << "no mirror from the client";
    EXPECT_EQ(decode<ChatLog>(result["log"]), f.run()->log());
    EXPECT_EQ(decode<ChatState>(result["state"]), f.run()->state());
    // The whole turn is there: the tool ran after an allowed permission.
    const auto& items = f.run()->log().items();
    EXPECT_GE(items.size(), 4u);
}

// Claude Code ends mid-reply: the mirror, fed op by op, and a mirror loaded later from a
// snapshot both hold what streamed as a reply above the notice, as the run does; the
// next reply streams on its own.
TEST(ChatHostRuns, AReplyCutOffMidStreamIsKeptAlikeInTheRunAndItsMirrors) {
    RunFixture f;
    f.fake.script("init\nwait \"type\":\"user\"\n" + delta("Counting ") + "\n" + delta("34.") + "\nexit 1\n");
    MirrorProcess live(f.host.path(), f.project, f.chat, {"--send", "Count to 40"});
    ASSERT_EQ(live.line(), "loaded");
    // The mirror opens the chat before it sends: the run is there, idle, before its turn.
    ASSERT_TRUE(runLoopUntil([&] {
        return f.run() && !f.run()->process() && !f.run()->log().items().empty() &&
               f.run()->log().items().back().as<ChatItem::Notice>();
    }));
    auto mirrored = live.finish();
    ASSERT_TRUE(mirrored.object()) << "no mirror from the client";
    EXPECT_EQ(decode<ChatLog>(mirrored["log"]), f.run()->log());
    const auto& items = f.run()->log().items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], (ChatItem{ChatItem::Assistant{"reply-2", "Counting 34."}}));
    EXPECT_EQ(items[2], (ChatItem{ChatItem::Notice{"notice-3", "Claude stopped.", true}}));
    EXPECT_FALSE(f.run()->log().streaming());

    f.fake.script("init\nwait \"type\":\"user\"\n" + delta("Fresh") + "\nreply Fresh.\nresult\n");
    MirrorProcess later(f.host.path(), f.project, f.chat, {"--send", "Go on"});
    ASSERT_EQ(later.line(), "loaded");
    ASSERT_TRUE(runLoopUntil([&] { return f.turnsDone(2); }));
    mirrored = later.finish();
    ASSERT_TRUE(mirrored.object()) << "no mirror from the client";
    EXPECT_EQ(decode<ChatLog>(mirrored["log"]), f.run()->log());
    ASSERT_EQ(f.run()->log().items().size(), 5u);
    EXPECT_EQ(f.run()->log().items()[1], items[1]);
    EXPECT_EQ(f.run()->log().items()[4], (ChatItem{ChatItem::Assistant{"msg_fake_1-4-0", "Fresh."}}));
}

TEST(ChatHostRuns, AFastReaderGetsEveryDeltaWhileTheChildFloods) {
    RunFixture fixture;
    // Well under what the child writes: a reader that keeps up never comes near it for long.
    constexpr int deltas = 20'000;
    fixture.fake.script("init\nwait \"type\":\"user\"\nprint-repeat " + std::to_string(deltas) + " " +
                        delta("x1y").substr(6) + "\nreply done\nresult\n");
    auto limits = ChatHost::defaultChannelLimits();
    limits.maxQueuedBytes = 256 << 10;
    fixture.host.channelLimits = limits;

    // A plain socket client that reads as fast as it can, on a thread of its own.
    int fd = connectUnix(fixture.host.path());
    ASSERT_GE(fd, 0);
    std::atomic<int> seen{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        std::string buffer;
        char chunk[1 << 16];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            auto last = buffer.rfind('\n');
            if (last == std::string::npos) continue;
            for (std::size_t at = 0; (at = buffer.find("x1y", at)) != std::string::npos && at < last; at += 3) ++seen;
            buffer.erase(0, last + 1);
            if (seen >= deltas) break;
        }
        ended = true;
    });
    const std::string requests = encodeLine(AgentRequest{AgentRequest::Open{fixture.project, fixture.chat}}) + "\n" +
                                 encodeLine(AgentRequest{AgentRequest::Send{fixture.chat.id, "Go"}}) + "\n";
    ASSERT_TRUE(sendAll(fd, requests));
    EXPECT_TRUE(runLoopUntil([&] { return ended.load(); }, eventWait));
    EXPECT_EQ(seen.load(), deltas);
    EXPECT_EQ(fixture.host.clientCount(), 1u) << "the reader was never dropped";
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
}
