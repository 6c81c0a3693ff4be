/*
 * Checks how a chat log turns a sequence of ops into items, streamed text, pending requests and a
 * status. Small builders make the events and wrap them as ops; the tests apply these in order and
 * look at the item ids, which show the counter and positions the log used. The hand-written tests
 * pin single rules, such as what ends streamed text or which tool calls stay hidden. The last two
 * feed random ops to the log and compare it with a mirror kept over JSON and with a plain scan of
 * its items.
 */
#include <gtest/gtest.h>

#include <random>

#include "Chat/ChatLog.h"
#include "Chat/ChatStatus.h"

namespace lumbra {
namespace {

ChatOp user(std::string text) { return {ChatOp::User{std::move(text)}}; }
// Has no parameter for an unsaved plan, so the test about plans builds its op by hand.
ChatOp notice(std::string text, bool isError = false) { return {ChatOp::Notice{std::move(text), isError}}; }
ChatOp answered(std::string requestID, bool allowed) { return {ChatOp::Answered{std::move(requestID), allowed}}; }
ChatOp dropPending() { return {ChatOp::DropPending{}}; }
// Wraps what the event builders below return, so a test reads event(delta("x")) or
// event(permission("r")).
ChatOp event(ClaudeEvent e) { return {ChatOp::Event{std::move(e)}}; }

ClaudeEvent delta(std::string text) { return {ClaudeEvent::TextDelta{std::nullopt, 0, std::move(text)}}; }
ClaudeBlock textBlock(std::string text) { return {ClaudeBlock::Text{std::move(text)}}; }
ClaudeBlock thinking() { return {ClaudeBlock::Thinking{"hmm"}}; }
// The defaults make a call that is shown in the log. Tests of hidden calls pass another name or a
// plan path.
ClaudeBlock toolUse(std::string id, std::string name = "Bash",
                    JSONValue input = JSONValue::object({{"command", "ls"}})) {
    return {ClaudeBlock::ToolUse{std::move(id), std::move(name), std::move(input)}};
}
// The message id becomes the first part of the id of each text item; tool items go by the id of
// their own block.
ClaudeEvent assistant(std::string messageID, std::vector<ClaudeBlock> blocks) {
    return {ClaudeEvent::Assistant{std::move(messageID), std::move(blocks)}};
}
ClaudeEvent toolResult(std::string id, std::string text, bool isError = false) {
    return {ClaudeEvent::ToolResult{std::move(id), std::move(text), isError}};
}
// The same builder makes the request that goes in and the one expected from pending(), so the two
// are equal in all their fields.
ClaudePermissionRequest request(std::string id) {
    return {std::move(id), "Bash", JSONValue::object({{"command", "rm x"}}), std::nullopt, std::nullopt};
}
ClaudeEvent permission(std::string id) { return {ClaudeEvent::Permission{request(std::move(id))}}; }
ClaudeEvent withdrawn(std::string id) { return {ClaudeEvent::PermissionWithdrawn{std::move(id)}}; }
// The subtype matters as well as the flag: with the default "success", even isError true adds no
// notice.
ClaudeEvent result(bool isError, std::string subtype = "success", std::optional<std::string> text = std::nullopt) {
    return {ClaudeEvent::Result{{isError, std::move(subtype), std::move(text), std::nullopt, "s"}}};
}

// The ids come in the order of the items, so comparing them checks order and count at once.
std::vector<std::string> ids(const ChatLog& log) {
    std::vector<std::string> out;
    for (const auto& item : log.items()) out.push_back(item.id());
    return out;
}
// The id must name a tool item in the log, as neither pointer is checked. The reference points
// into the log, so read it before the next op is applied.
const ChatTool& tool(const ChatLog& log, std::string_view id) { return log.item(id)->as<ChatItem::Tool>()->tool; }
// Takes the bare request id, "r1", and looks up the item id made from it, "permission-r1". That
// item must exist.
ChatPermission::State permissionState(const ChatLog& log, std::string_view requestID) {
    return log.item(ChatItem::permissionID(requestID))->as<ChatItem::Permission>()->permission.state;
}
using Strings = std::vector<std::string>;

TEST(ChatLog, WorkedExampleStepByStep) {
    ChatLog log;
    log.apply(user("Hi"));
    EXPECT_EQ(ids(log), Strings{"user-1"});
    EXPECT_EQ(log.counter(), 1);

    // Deltas are joined in one text and add no item until something ends it.
    log.apply(event(delta("Hel")));
    log.apply(event(delta("lo")));
    EXPECT_EQ(log.streaming(), "Hello");

    // The full text replaces the streamed one. Its id is the message id, the number of items
    // before it and the block's index: m1-1-0 has only user-1 ahead of it and is block 0.
    log.apply(event(assistant("m1", {textBlock("Hello"), toolUse("t1", "Bash", JSONValue::object({{"command", "ls"}}))})));
    EXPECT_FALSE(log.streaming());
    EXPECT_EQ(ids(log), (Strings{"user-1", "m1-1-0", "t1"}));
    EXPECT_EQ(tool(log, "t1").state, ChatTool::State::running);

    log.apply(event(permission("r1")));
    EXPECT_EQ(ids(log).back(), "permission-r1");
    EXPECT_EQ(permissionState(log, "r1"), ChatPermission::State::pending);
    EXPECT_EQ(log.pending(), std::vector{request("r1")});
    // The flag says the turn is working, yet the open request wins.
    EXPECT_EQ(ChatStatus::of(log, true), ChatStatus::asking);

    // An answer changes the item's state and leaves it in its place; it just stops counting as
    // pending.
    log.apply(answered("r1", true));
    EXPECT_EQ(permissionState(log, "r1"), ChatPermission::State::allowed);
    EXPECT_TRUE(log.pending().empty());

    log.apply(event(toolResult("t1", "a.txt")));
    EXPECT_EQ(tool(log, "t1").state, ChatTool::State::done);
    EXPECT_EQ(tool(log, "t1").result, "a.txt");

    // With no streamed text, no running tool and no error, the end of a turn has nothing to
    // change.
    ChatLog before = log;
    log.apply(event(result(false)));
    EXPECT_EQ(log, before);
    // The items are user-1, m1-1-0, t1 and permission-r1. Only the first of them used the counter,
    // which is why it still stands at 1.
    EXPECT_EQ(log.items().size(), 4u);
    EXPECT_EQ(log.counter(), 1);
}

TEST(ChatLog, UserAndNoticeShareOneCounterThatRemovalsNeverLower) {
    ChatLog log;
    log.apply(user("a"));
    log.apply(notice("n", true));
    log.apply(user("b"));
    EXPECT_EQ(ids(log), (Strings{"user-1", "notice-2", "user-3"}));
    // A request takes no number and its removal gives none back, so after user-3 the next message
    // is user-4.
    log.apply(event(permission("r")));
    log.apply(dropPending());
    log.apply(user("c"));
    EXPECT_EQ(ids(log).back(), "user-4");
    EXPECT_EQ(log.items()[1], (ChatItem{ChatItem::Notice{"notice-2", "n", true}}));
}

// A notice may name the plan request whose plan couldn't be written; only that request's
// plan counts as unsaved, and the notice keeps the name in the item.
TEST(ChatLog, ANoticeTellsWhichPlanCouldntBeSaved) {
    ChatLog log;
    log.apply(notice("Claude stopped.", true));
    log.apply(ChatOp{ChatOp::Notice{"The plan couldn't be saved.", true, "plan-2"}});
    // The request arrives after the notice that names it, and its plan still counts as unsaved:
    // the answer comes from the notice.
    log.apply(event(permission("plan-2")));
    EXPECT_TRUE(log.isPlanUnsaved("plan-2"));
    EXPECT_FALSE(log.isPlanUnsaved("plan-1"));
    // The first notice names no plan, and that absence must not match an empty id.
    EXPECT_FALSE(log.isPlanUnsaved(""));
    EXPECT_EQ(log.items()[1], (ChatItem{ChatItem::Notice{"notice-2", "The plan couldn't be saved.", true, "plan-2"}}));
}

TEST(ChatLog, AssistantIdsCountItemsBeforeAndEveryBlock) {
    // The middle block makes no item but keeps its index. B therefore has one item before it and
    // is block 2, which gives m-1-2.
    for (auto middle : {thinking(), textBlock("")}) {
        ChatLog log;
        log.apply(event(assistant("m", {textBlock("A"), middle, textBlock("B")})));
        EXPECT_EQ(ids(log), (Strings{"m-0-0", "m-1-2"}));
    }
    // Text blocks are never de-duplicated.
    ChatLog log;
    // The same message applied twice gives two items, and the count of items before them keeps
    // their ids apart: m-0-0, then m-1-0.
    log.apply(event(assistant("m", {textBlock("A")})));
    log.apply(event(assistant("m", {textBlock("A")})));
    EXPECT_EQ(ids(log), (Strings{"m-0-0", "m-1-0"}));
}

TEST(ChatLog, StreamingTextLifecycle) {
    ChatLog log;
    log.apply(event(delta("")));
    EXPECT_EQ(log.streaming(), "");  // present though empty

    log.apply(event(assistant("m", {textBlock("")})));
    EXPECT_EQ(log.streaming(), "");  // an empty text block ends nothing

    log.apply(event(delta("x")));
    // The hidden call adds no item of its own, but the "x" it cuts off is kept as reply-1, the
    // first use of the counter.
    log.apply(event(assistant("m", {toolUse("TodoWrite-1", "TodoWrite")})));
    EXPECT_FALSE(log.streaming());  // even a hidden tool use ends it
    EXPECT_EQ(ids(log), Strings{"reply-1"});

    log.apply(event(delta("y")));
    log.apply(event(result(false)));
    EXPECT_FALSE(log.streaming());
}

// One item a line: its case, identity and text.
Strings shown(const ChatLog& log) {
    Strings out;
    for (const auto& item : log.items()) {
        // The case name goes first, so an item of the wrong kind with the right id still shows as
        // a difference.
        if (auto* u = item.as<ChatItem::User>()) out.push_back("user " + u->id + " " + u->text);
        else if (auto* a = item.as<ChatItem::Assistant>()) out.push_back("assistant " + a->id + " " + a->text);
        else if (auto* n = item.as<ChatItem::Notice>()) out.push_back("notice " + n->id + " " + n->text);
        else if (item.as<ChatItem::Tool>()) out.push_back("tool " + item.id());
        else out.push_back("permission " + item.id());
    }
    return out;
}

// However a turn ends, the text that streamed in and was seen stays where it stood,
// above any notice of that end, and the next reply streams on its own.
TEST(ChatLog, StreamedTextOutlivesEveryEndOfItsTurn) {
    ChatOp stopped = notice("Claude stopped.", true);
    struct Case {
        std::string name;
        std::vector<ChatOp> ops;  // after user-1 and the deltas "Counting " and "34."
        Strings items;            // after user-1
    };
    // Text kept without its own message takes the next shared number: after user-1 it is reply-2,
    // and a notice after it is notice-3. Where the message did arrive, the text goes by m1-1-0 and
    // uses no number, so the notice is notice-2.
    std::vector<Case> cases = {
        {"its message, then the result", {event(assistant("m1", {textBlock("Counting 34.")})), event(result(false))},
         {"assistant m1-1-0 Counting 34."}},
        {"the child ends", {dropPending(), stopped}, {"assistant reply-2 Counting 34.", "notice notice-3 Claude stopped."}},
        {"the child ends while a request waits", {event(permission("r")), dropPending(), stopped},
         {"assistant reply-2 Counting 34.", "notice notice-3 Claude stopped."}},
        {"the chat is closed", {dropPending()}, {"assistant reply-2 Counting 34."}},
        {"a result", {event(result(false))}, {"assistant reply-2 Counting 34."}},
        {"a failed result", {event(result(true, "error_during_execution", "Interrupted."))},
         {"assistant reply-2 Counting 34.", "notice notice-3 Interrupted."}},
        {"a tool use without the text's message", {event(assistant("m1", {toolUse("t1")})), event(result(false))},
         {"assistant reply-2 Counting 34.", "tool t1"}},
        {"its message, then a tool use", {event(assistant("m1", {textBlock("Counting 34.")})),
                                          event(assistant("m1", {toolUse("t1")})), dropPending(), stopped},
         {"assistant m1-1-0 Counting 34.", "tool t1", "notice notice-2 Claude stopped."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatLog log;
        log.apply(user("Count to 40"));
        log.apply(event(delta("Counting ")));
        log.apply(event(delta("34.")));
        for (const auto& op : c.ops) log.apply(op);
        Strings expected = {"user user-1 Count to 40"};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(shown(log), expected);
        EXPECT_FALSE(log.streaming());

        // Starts another turn on the same log to show that nothing of the earlier text leaks into
        // it: the streamed text must be just the new delta.
        log.apply(user("Go on"));
        log.apply(event(delta("Fresh reply")));
        EXPECT_EQ(log.streaming(), "Fresh reply");
        // The number is read from the log because the cases use up different counts: "Go on" is
        // user-2 after the first case and user-4 after the second.
        auto next = "user user-" + std::to_string(log.counter()) + " Go on";
        expected.push_back(next);
        EXPECT_EQ(shown(log), expected);
        log.apply(event(assistant("m2", {textBlock("Fresh reply.")})));
        log.apply(event(result(false)));
        // The size is read before the push, so it is the number of items ahead of the reply. In
        // the first case these are three, which gives m2-3-0. The result that follows must not add
        // the streamed text a second time.
        expected.push_back("assistant m2-" + std::to_string(expected.size()) + "-0 Fresh reply.");
        EXPECT_EQ(shown(log), expected);
    }

    // An empty streamed text makes no reply, however the turn ends.
    std::vector<std::pair<std::vector<ChatOp>, Strings>> empties = {
        {{dropPending(), stopped}, {"user user-1 Count to 40", "notice notice-2 Claude stopped."}},
        {{dropPending()}, {"user user-1 Count to 40"}},
        {{event(result(false))}, {"user user-1 Count to 40"}},
        {{event(assistant("m1", {toolUse("t1")}))}, {"user user-1 Count to 40", "tool t1"}},
    };
    for (const auto& [ops, items] : empties) {
        ChatLog log;
        log.apply(user("Count to 40"));
        // The text is present but empty. Ending it must neither add an item nor use a number, so
        // the notice after user-1 is notice-2 and not notice-3.
        log.apply(event(delta("")));
        for (const auto& op : ops) log.apply(op);
        EXPECT_FALSE(log.streaming());
        EXPECT_EQ(shown(log), items);
    }
}

TEST(ChatLog, ToolUsesAreDeduplicatedAgainstEveryIdentity) {
    ChatLog log;
    log.apply(event(assistant("m", {toolUse("t1")})));
    log.apply(event(assistant("m", {toolUse("t1")})));
    log.apply(user("u"));                                         // user-1
    log.apply(event(assistant("m", {toolUse("user-1")})));         // clashes with a user item
    log.apply(event(permission("r")));
    log.apply(event(assistant("m", {toolUse("permission-r")})));   // clashes with a permission item
    // Each of the three ids belongs to the item that had it first: the first tool call, the user's
    // message and the request. The three later calls were dropped.
    EXPECT_EQ(ids(log), (Strings{"t1", "user-1", "permission-r"}));
}

TEST(ChatLog, HiddenToolCalls) {
    ChatLog log;
    auto planWrite = JSONValue::object({{"file_path", "/home/me/.claude/plans/p.md"}});
    log.apply(event(assistant("m", {toolUse("w", "Write", planWrite), toolUse("e", "Edit", planWrite),
                                    toolUse("todo", "TodoWrite")})));
    // The hidden call left no item, so its result finds nothing to update and must not make one.
    log.apply(event(toolResult("w", "ok")));
    EXPECT_TRUE(log.items().empty());

    // Both halves of the rule are needed. MultiEdit is shown even for a plan file, and Write is
    // shown when its plans folder isn't in .claude.
    log.apply(event(assistant("m", {toolUse("me", "MultiEdit", planWrite),
                                    toolUse("w2", "Write", JSONValue::object({{"file_path", "/p/plans/x.md"}}))})));
    EXPECT_EQ(ids(log), (Strings{"me", "w2"}));
}

TEST(ChatLog, ToolResultsFollowTheFirstMatch) {
    ChatLog log;
    log.apply(user("u"));
    // A decoded log may hold a tool whose id repeats an earlier identity.
    ChatLog shadowed(std::vector<ChatItem>{log.items()[0], {ChatItem::Tool{{"user-1", "Bash", {}, ChatTool::State::running, {}}}}},
                     std::nullopt, 1);
    ChatLog before = shadowed;
    // The first item called user-1 is the message, not the tool. The lookup stops there, so the
    // tool behind it stays running.
    shadowed.apply(event(toolResult("user-1", "x")));
    EXPECT_EQ(shadowed, before);

    log.apply(event(assistant("m", {toolUse("t")})));
    log.apply(event(toolResult("nope", "x")));
    // A failed result with empty text still sets a result, the empty string. A tool that failed
    // because its turn ended has none.
    log.apply(event(toolResult("t", "", true)));
    EXPECT_EQ(tool(log, "t").state, ChatTool::State::failed);
    EXPECT_EQ(tool(log, "t").result, "");
    // A tool that has finished is not closed: the later result replaces both its state and its
    // text.
    log.apply(event(toolResult("t", "again")));
    EXPECT_EQ(tool(log, "t").state, ChatTool::State::done);
    EXPECT_EQ(tool(log, "t").result, "again");
}

TEST(ChatLog, TurnResultNoticeAndRunningTools) {
    struct Case {
        bool isError;
        std::string subtype;
        std::optional<std::string> text;
        // The text of the expected notice, or nothing when the turn must end without one.
        std::optional<std::string> notice;
    };
    // A notice needs isError and a subtype that isn't exactly "success"; "Success" with a capital
    // counts as an error. The result's own text is used when present, even if empty, and otherwise
    // a sentence with the subtype in brackets takes its place.
    std::vector<Case> cases = {
        {false, "error_during_execution", "boom", std::nullopt},
        {true, "success", "boom", std::nullopt},
        {true, "error_max_turns", std::nullopt, "The turn ended with an error (error_max_turns)."},
        {true, "error_max_turns", "", ""},
        {true, "Success", "It broke", "It broke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtype);
        ChatLog log;
        // Leaves one tool to finish and one running, with some text streamed, so each case shows
        // what the result does to all three.
        log.apply(event(assistant("m", {toolUse("a"), toolUse("b")})));
        log.apply(event(toolResult("a", "fine")));
        log.apply(event(delta("partial")));
        log.apply(event(result(c.isError, c.subtype, c.text)));
        EXPECT_FALSE(log.streaming());
        EXPECT_EQ(tool(log, "a").state, ChatTool::State::done);
        // The running tool fails in each case, including those where the turn itself reports no
        // error, and it gets no result text.
        EXPECT_EQ(tool(log, "b").state, ChatTool::State::failed);
        EXPECT_FALSE(tool(log, "b").result);
        // Stops the test before the lines below index past the end; the check for four items
        // guards the notice in the same way.
        ASSERT_GE(log.items().size(), 3u);
        // The streamed text is stored before the notice, so it gets number 1 and the notice number
        // 2.
        EXPECT_EQ(log.items()[2], (ChatItem{ChatItem::Assistant{"reply-1", "partial"}}));
        if (c.notice) {
            ASSERT_EQ(log.items().size(), 4u);
            EXPECT_EQ(log.items()[3], (ChatItem{ChatItem::Notice{"notice-2", *c.notice, true}}));
        } else {
            EXPECT_EQ(log.items().size(), 3u);
        }
    }
}

// Claude Code ending (or the chat closing) without a turn result drops the pending
// requests; the tools it was running can't finish either, so none spins for ever.
TEST(ChatLog, DroppingPendingAlsoFailsTheRunningTools) {
    ChatLog log;
    log.apply(event(assistant("m", {toolUse("a"), toolUse("b")})));
    log.apply(event(toolResult("a", "fine")));
    // The answered request r has to outlast the drop, while q, still pending, has to go.
    log.apply(event(permission("r")));
    log.apply(answered("r", true));
    log.apply(event(permission("q")));
    log.apply(dropPending());
    EXPECT_EQ(ids(log), (Strings{"a", "b", "permission-r"}));
    EXPECT_EQ(tool(log, "a").state, ChatTool::State::done);
    EXPECT_EQ(tool(log, "a").result, "fine");
    EXPECT_EQ(tool(log, "b").state, ChatTool::State::failed);
    EXPECT_FALSE(tool(log, "b").result);
    EXPECT_EQ(ChatStatus::of(log, false), ChatStatus::idle);

    // A later result for the failed tool still overwrites it, as for any finished tool.
    log.apply(event(toolResult("b", "late")));
    EXPECT_EQ(tool(log, "b").state, ChatTool::State::done);
}

TEST(ChatLog, PermissionsAnswersDropsAndWithdrawals) {
    ChatLog log;
    log.apply(event(permission("a")));
    log.apply(event(permission("b")));
    log.apply(event(permission("c")));
    log.apply(answered("b", true));
    log.apply(answered("b", false));  // the later answer holds
    log.apply(answered("zzz", true));  // no such request: nothing
    EXPECT_EQ(permissionState(log, "b"), ChatPermission::State::denied);
    // Requests are listed in the order they came, and the answered b between them is skipped.
    EXPECT_EQ(log.pending(), (std::vector{request("a"), request("c")}));

    // Works on a copy, so the withdrawals further down start from the same three requests. The
    // drop takes a and c and keeps b, which has its answer.
    ChatLog dropped = log;
    dropped.apply(dropPending());
    EXPECT_EQ(ids(dropped), Strings{"permission-b"});
    EXPECT_FALSE(dropped.hasPending());

    log.apply(event(withdrawn("b")));  // removed whatever its state
    log.apply(event(withdrawn("zzz")));
    EXPECT_EQ(ids(log), (Strings{"permission-a", "permission-c"}));
    // Removing b moved c to another position, and the answer must still find it by its id.
    log.apply(answered("c", true));
    EXPECT_EQ(log.pending(), std::vector{request("a")});
}

TEST(ChatLog, RepeatedPermissionRequestAddsNoSecondItem) {
    ChatLog log;
    log.apply(event(permission("r")));
    log.apply(event(permission("r")));
    EXPECT_EQ(ids(log), Strings{"permission-r"});
    log.apply(answered("r", true));
    // Sending an answered request again must not reopen it. If it became pending, the status below
    // would be asking.
    log.apply(event(permission("r")));
    EXPECT_EQ(ids(log), Strings{"permission-r"});
    EXPECT_EQ(ChatStatus::of(log, false), ChatStatus::idle);
}

TEST(ChatStatus, AskingOutranksWorking) {
    ChatLog empty;
    // Holds one allowed and one denied request. Both are settled, so neither may turn the status
    // to asking.
    ChatLog answeredOnly;
    answeredOnly.apply(event(permission("a")));
    answeredOnly.apply(answered("a", true));
    answeredOnly.apply(event(permission("d")));
    answeredOnly.apply(answered("d", false));
    ChatLog asking = answeredOnly;
    asking.apply(event(permission("p")));

    struct Case {
        // Points at the logs above, which outlive the table, so no case needs its own copy.
        const ChatLog* log;
        bool isWorking;
        ChatStatus expected;
    };
    // With nothing pending the flag alone decides between idle and working; with a pending request
    // the flag makes no difference.
    for (const auto& c : std::vector<Case>{{&empty, false, ChatStatus::idle},
                                           {&empty, true, ChatStatus::working},
                                           {&answeredOnly, false, ChatStatus::idle},
                                           {&answeredOnly, true, ChatStatus::working},
                                           {&asking, false, ChatStatus::asking},
                                           {&asking, true, ChatStatus::asking}})
        EXPECT_EQ(ChatStatus::of(*c.log, c.isWorking), c.expected);
}

// A random op that names ids a small log is likely to hold, so lookups hit and miss.
ChatOp randomOp(std::mt19937& random) {
    // Gives 0 to n - 1, so n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto someID = [&] {
        // Besides tool ids the pool holds ids of the kinds the log makes itself, so tool uses and
        // tool results also run into messages, requests, notices and kept replies.
        static const std::vector<std::string> pool = {"t1", "t2", "t3", "user-1", "permission-r1", "notice-2",
                                                      "reply-3"};
        return pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
    };
    // Only r0 to r3 exist, so answers, withdrawals and repeated requests often meet one that is in
    // the log.
    auto someRequest = [&] { return "r" + std::to_string(pick(4)); };
    // The default branch stands for 12, the last value pick(13) can give. A new case needs a
    // larger number there as well, or it is not reached.
    switch (pick(13)) {
        case 0: return user("hi " + std::to_string(pick(100)));
        case 1: return notice("note", pick(2) == 0);
        case 2: return answered(someRequest(), pick(2) == 0);
        case 3: return dropPending();
        // One delta in five is empty, to reach the state of text that is present but empty. The
        // other has an e followed by a combining accent, which must cross the JSON unchanged for
        // the logs to stay equal.
        case 4: return event(delta(pick(5) == 0 ? "" : "de\u0301lta "));
        case 5: return event(delta("more"));
        case 6: {
            std::vector<ClaudeBlock> blocks;
            // Counts down to zero inclusive, so a message has one to four blocks: pick(4) giving 3
            // makes four of them.
            for (int i = pick(4); i >= 0; --i) {
                switch (pick(4)) {
                    case 0: blocks.push_back(textBlock(pick(3) == 0 ? "" : "text")); break;
                    case 1: blocks.push_back(thinking()); break;
                    case 2: blocks.push_back(toolUse(someID(), pick(4) == 0 ? "TodoWrite" : "Bash")); break;
                    default: blocks.push_back(toolUse(someID(), "Read", JSONValue::object({{"file_path", "/a/b"}})));
                }
            }
            // With only m0, m1 and m2 to choose from, message ids come back often, as when one
            // message arrives in several events.
            return event(assistant("m" + std::to_string(pick(3)), std::move(blocks)));
        }
        case 7: return event(toolResult(someID(), "out", pick(2) == 0));
        case 8: return event(permission(someRequest()));
        case 9: return event(withdrawn(someRequest()));
        // Flag, subtype and text are drawn separately, so a result can also be an error with
        // "success" or an error without text.
        case 10: return event(result(pick(2) == 0, pick(2) == 0 ? "success" : "error_max_turns",
                                     pick(2) == 0 ? std::optional<std::string>("bad") : std::nullopt));
        case 11: return event({ClaudeEvent::Other{"system.status"}});
        default: return event({ClaudeEvent::Started{{"s", "/tmp", std::nullopt, std::nullopt}}});
    }
}

// The app's mirror loads a snapshot and then applies the ops that crossed the socket;
// it must stay equal to the agent's log after every op.
TEST(ChatLog, ReplicasStayEqualThroughSnapshotsAndOpsOverJSON) {
    // The seed is in the trace, so a failing run can be repeated by itself.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        ChatLog agent;
        ChatLog mirror = decodeLine<ChatLog>(encodeLine(agent));
        for (int step = 0; step < 150; ++step) {
            ChatOp op = randomOp(random);
            agent.apply(op);
            // The agent's log takes the op itself and the mirror takes it after a trip through
            // JSON, so anything lost in coding shows as a difference between them.
            mirror.apply(decodeLine<ChatOp>(encodeLine(op)));
            // Stops at the first difference, as later ones would only follow from it, and prints
            // the op that caused it.
            ASSERT_EQ(mirror, agent) << encodeLine(op);

            // A fresh snapshot of the agent's log, then the same next op on both.
            ChatLog snapshot = decodeLine<ChatLog>(encodeLine(agent));
            ASSERT_EQ(snapshot, agent);
            // The JSON has no list of pending requests, so the snapshot must work them out from
            // its items. Asking for them separately checks that.
            ASSERT_EQ(snapshot.pending(), agent.pending());
            ChatOp next = randomOp(random);
            // The extra op goes to a copy and to the snapshot only. The agent's log and the mirror
            // must not see it, or they would drift apart.
            ChatLog agentCopy = agent;
            agentCopy.apply(next);
            snapshot.apply(next);
            ASSERT_EQ(snapshot, agentCopy) << encodeLine(next);
            ASSERT_EQ(snapshot.pending(), agentCopy.pending());
            ASSERT_EQ(ChatStatus::of(snapshot, false), ChatStatus::of(agentCopy, false));
        }
    }
}

// The index must answer like a scan from the oldest item, whatever removals happened.
TEST(ChatLog, IndexAgreesWithAScanAfterRandomOps) {
    // One fixed seed and one long log, so removals and additions pile up over 3000 ops and are not
    // reset between steps.
    std::mt19937 random(7);
    ChatLog log;
    for (int step = 0; step < 3000; ++step) {
        log.apply(randomOp(random));
        // Collects the pending requests from the items themselves, oldest first, which is the
        // order pending() has to give.
        std::vector<ClaudePermissionRequest> scanned;
        for (const auto& item : log.items())
            if (auto* p = item.as<ChatItem::Permission>(); p && p->permission.state == ChatPermission::State::pending)
                scanned.push_back(p->permission.request);
        ASSERT_EQ(log.pending(), scanned);
        for (std::string id : {"t1", "t2", "user-1", "permission-r1", "permission-r2", "notice-2", "reply-3"}) {
            // Stays null when no item has the id, and the log's lookup must then give null too.
            const ChatItem* first = nullptr;
            for (const auto& item : log.items())
                if (item.id() == id) {
                    first = &item;
                    break;
                }
            // Compares addresses, not values: with two items of one id, the lookup must give the
            // older one itself.
            ASSERT_EQ(log.item(id), first) << id;
        }
    }
}

}  // namespace
}  // namespace lumbra
