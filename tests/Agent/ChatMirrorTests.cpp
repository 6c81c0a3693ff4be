#include <gtest/gtest.h>

#include "Agent/ChatMirror.h"

using namespace lumbra;

namespace {

// A mirror with counters of each signal and the requests it sent.
struct MirrorFixture {
    Project project = Project::make(UUID::random(), "shop", "/home/me/shop", Date::now());
    Chat chat = Chat::make(project.id, UUID::random().lowercase(), "New chat", Date::now());
    std::vector<AgentRequest> sent;
    ChatMirror mirror{chat, project, [this](const AgentRequest& request) { sent.push_back(request); }};
    int states = 0, logs = 0, loads = 0;

    MirrorFixture() {
        mirror.signalState.connect([this] { ++states; });
        mirror.signalLog.connect([this] { ++logs; });
        mirror.signalLoaded.connect([this] { ++loads; });
    }
    ClaudePermissionRequest permission(const std::string& id) const {
        ClaudePermissionRequest request;
        request.requestID = id;
        request.toolName = "Bash";
        request.input = JSONValue::parse(R"({"command":"ls"})").value();
        return request;
    }
    ChatOp permissionOp(const std::string& id) const {
        return ChatOp{ChatOp::Event{ClaudeEvent{ClaudeEvent::Permission{permission(id)}}}};
    }
};

}  // namespace

TEST(ChatMirror, StartsEmptyAndIdleWithTheChatItWasMadeWith) {
    MirrorFixture f;
    EXPECT_EQ(f.mirror.chat(), f.chat);
    EXPECT_EQ(f.mirror.project(), f.project);
    EXPECT_FALSE(f.mirror.isLoaded());
    EXPECT_EQ(f.mirror.log(), ChatLog{});
    EXPECT_EQ(f.mirror.status(), ChatStatus::idle);
    EXPECT_FALSE(f.mirror.isWorking());
    EXPECT_FALSE(f.mirror.planMode());
    EXPECT_FALSE(f.mirror.startError());
    EXPECT_TRUE(f.sent.empty());
}

TEST(ChatMirror, LoadNotifiesOnlyWhatChanged) {
    MirrorFixture f;
    // Equal to what it holds: only the first load's `isLoaded` is news.
    f.mirror.load(f.mirror.state(), ChatLog{});
    EXPECT_EQ(std::tuple(f.states, f.logs, f.loads), std::tuple(0, 0, 1));
    EXPECT_TRUE(f.mirror.isLoaded());

    ChatState working = f.mirror.state();
    working.isWorking = true;
    ChatLog log;
    log.apply(ChatOp{ChatOp::User{"hi"}});
    f.mirror.load(working, log);
    EXPECT_EQ(std::tuple(f.states, f.logs, f.loads), std::tuple(1, 1, 1));
    EXPECT_EQ(f.mirror.log(), log);
    EXPECT_EQ(f.mirror.status(), ChatStatus::working);

    f.mirror.load(working, log);
    EXPECT_EQ(std::tuple(f.states, f.logs, f.loads), std::tuple(1, 1, 1));
    // A state update equal to the state is stored without notice; a changed one notifies.
    f.mirror.apply(ChatUpdate{working});
    EXPECT_EQ(f.states, 1);
    working.chat.title = "Renamed";
    f.mirror.apply(ChatUpdate{working});
    EXPECT_EQ(f.states, 2);
    EXPECT_EQ(f.mirror.chat().title, "Renamed");
}

TEST(ChatMirror, OpsAlwaysNotifyAndStatusFollowsLogAndState) {
    MirrorFixture f;
    // Before any snapshot, ops apply to the empty log.
    f.mirror.apply(ChatUpdate{f.permissionOp("perm-1")});
    EXPECT_EQ(f.logs, 1);
    EXPECT_EQ(f.mirror.status(), ChatStatus::asking) << "asking even while not working";
    // An op that leaves the log equal still notifies.
    f.mirror.apply(ChatUpdate{ChatOp{ChatOp::Answered{"no-such-request", true}}});
    EXPECT_EQ(f.logs, 2);
    f.mirror.apply(ChatUpdate{ChatOp{ChatOp::Answered{"perm-1", true}}});
    EXPECT_EQ(f.logs, 3);
    EXPECT_EQ(f.mirror.status(), ChatStatus::idle);

    ChatLog expected;
    expected.apply(f.permissionOp("perm-1"));
    expected.apply(ChatOp{ChatOp::Answered{"perm-1", true}});
    EXPECT_EQ(f.mirror.log(), expected);
}

TEST(ChatMirror, RequestsCarryTheCurrentChatIdAndChangeNothingButPlanMode) {
    MirrorFixture f;
    const auto before = f.mirror.state();
    f.mirror.send("Make the header sticky.");
    f.mirror.answer(f.permission("perm-7"), ClaudePermissionDecision::deny("Not this file.", false));
    f.mirror.stop();
    EXPECT_EQ(f.mirror.state(), before);
    EXPECT_EQ(f.mirror.log(), ChatLog{});
    EXPECT_EQ(std::tuple(f.states, f.logs), std::tuple(0, 0));

    f.mirror.setPlanMode(true);
    EXPECT_TRUE(f.mirror.planMode()) << "shown at once";
    EXPECT_EQ(f.states, 1);
    f.mirror.setPlanMode(true);
    EXPECT_EQ(f.states, 2) << "a local switch always notifies";

    const std::string id = f.chat.id;
    const std::vector<AgentRequest> expected = {
        {AgentRequest::Send{id, "Make the header sticky."}},
        {AgentRequest::Answer{id, "perm-7", ClaudePermissionDecision::deny("Not this file.", false)}},
        {AgentRequest::Stop{id}},
        {AgentRequest::SetPlanMode{id, true}},
        {AgentRequest::SetPlanMode{id, true}},
    };
    EXPECT_EQ(f.sent, expected);

    // The agent's state wins over the local switch.
    ChatState off = f.mirror.state();
    off.planMode = false;
    f.mirror.apply(ChatUpdate{off});
    EXPECT_FALSE(f.mirror.planMode());
}

// Whatever approves a plan request sends the plan a view shows for it, edits included;
// other answers, other requests and approvals that carry their own input go as given.
TEST(ChatMirror, AnApprovalOfAPlanCarriesThePlanAsShown) {
    ClaudePermissionRequest plan{"plan-1", "ExitPlanMode",
                                 JSONValue::parse(R"({"plan":"# Plan: A\n","extra":1})").value(), std::nullopt, std::nullopt};
    ClaudePermissionRequest bash{"perm-1", "Bash", JSONValue::parse(R"({"command":"ls"})").value(), std::nullopt,
                                 std::nullopt};
    const auto allow = ClaudePermissionDecision::allow();
    const auto deny = ClaudePermissionDecision::deny("No.", false);
    const auto own = ClaudePermissionDecision::allow(JSONValue::object({{"plan", "# Plan: Given\n"}}));
    const auto withEdit =
        ClaudePermissionDecision::allow(JSONValue::parse(R"({"plan":"# Plan: A\n\nEdited.\n","extra":1})").value());
    const std::optional<std::string> shown = "# Plan: A\n\nEdited.\n";
    struct Case {
        const ClaudePermissionRequest& request;
        ClaudePermissionDecision decision;
        std::optional<std::string> shown;
        ClaudePermissionDecision sent;
    };
    for (const auto& c : std::vector<Case>{
             {plan, allow, shown, withEdit},
             {plan, allow, std::nullopt, allow},
             {plan, deny, shown, deny},
             {plan, own, shown, own},
             {bash, allow, shown, allow},
         })
        EXPECT_EQ(ChatMirror::approval(c.request, c.decision, c.shown), c.sent) << c.request.toolName;

    // Told by request id, used by the answer of that request only, and once.
    MirrorFixture f;
    f.mirror.showPlan("plan-1", *shown);
    f.mirror.showPlan("plan-2", "# Plan: B\n");
    f.mirror.unshowPlan("plan-2");
    f.mirror.answer(bash, allow);
    f.mirror.answer(plan, allow);
    f.mirror.answer(plan, allow);
    ClaudePermissionRequest second = plan;
    second.requestID = "plan-2";
    f.mirror.answer(second, allow);
    const std::string id = f.chat.id;
    const std::vector<AgentRequest> expected = {
        {AgentRequest::Answer{id, "perm-1", allow}},
        {AgentRequest::Answer{id, "plan-1", withEdit}},
        {AgentRequest::Answer{id, "plan-1", allow}},
        {AgentRequest::Answer{id, "plan-2", allow}},
    };
    EXPECT_EQ(f.sent, expected);
}

// A view that reads its plan afresh (its page may hold keys it hasn't reported) holds the
// approval until it has read: what is asked meanwhile leaves after the approval, in order.
// Only an approval that takes the shown plan waits; a reading that comes again, or after
// the mirror is gone, sends nothing.
TEST(ChatMirror, AnApprovalWaitsForTheViewsReadingInItsPlace) {
    ClaudePermissionRequest plan{"plan-1", "ExitPlanMode", JSONValue::object({{"plan", "# Plan: A\n"}}), std::nullopt,
                                 std::nullopt};
    const auto allow = ClaudePermissionDecision::allow();
    const auto deny = ClaudePermissionDecision::deny("No.", false);
    std::vector<std::function<void(std::string)>> readings;
    auto reader = [&](std::function<void(std::string)> read) { readings.push_back(std::move(read)); };

    MirrorFixture f;
    const std::string id = f.chat.id;
    int told = 0;
    f.mirror.signalAnswering.connect([&] { ++told; });
    f.mirror.showPlan("plan-1", "# Plan: A\n", reader);
    f.mirror.answer(plan, allow);
    f.mirror.send("Build it.");
    f.mirror.answer(f.permission("perm-1"), deny);
    f.mirror.stop();
    // While it waits, no other answer to it leaves, from whichever view.
    EXPECT_TRUE(f.mirror.isAnswering("plan-1"));
    EXPECT_FALSE(f.mirror.isAnswering("perm-1"));
    EXPECT_EQ(told, 1);
    f.mirror.showPlan("plan-1", "# Plan: A\n", reader);
    f.mirror.answer(plan, allow);
    f.mirror.answer(plan, deny);
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_TRUE(f.sent.empty());
    readings[0]("# Plan: A\n\nTyped.\n");
    readings[0]("# Plan: A\n\nTyped again.\n");
    EXPECT_FALSE(f.mirror.isAnswering("plan-1"));
    EXPECT_EQ(told, 2);
    const std::vector<AgentRequest> expected = {
        {AgentRequest::Answer{id, "plan-1",
                              ClaudePermissionDecision::allow(JSONValue::object({{"plan", "# Plan: A\n\nTyped.\n"}}))}},
        {AgentRequest::Send{id, "Build it."}},
        {AgentRequest::Answer{id, "perm-1", deny}},
        {AgentRequest::Stop{id}},
    };
    EXPECT_EQ(f.sent, expected);

    // Sending it back reads nothing and leaves at once; so does what follows.
    f.sent.clear();
    f.mirror.showPlan("plan-1", "# Plan: A\n", reader);
    f.mirror.answer(plan, deny);
    f.mirror.send("Again.");
    EXPECT_EQ(readings.size(), 1u);
    EXPECT_EQ(f.sent, (std::vector<AgentRequest>{{AgentRequest::Answer{id, "plan-1", deny}},
                                                 {AgentRequest::Send{id, "Again."}}}));

    // A reading that comes after its mirror is gone.
    std::vector<AgentRequest> sent;
    auto gone =
        std::make_unique<ChatMirror>(f.chat, f.project, [&](const AgentRequest& request) { sent.push_back(request); });
    gone->showPlan("plan-1", "# Plan: A\n", reader);
    gone->answer(plan, allow);
    gone.reset();
    ASSERT_EQ(readings.size(), 2u);
    readings[1]("# Plan: A\n");
    EXPECT_TRUE(sent.empty());
}
