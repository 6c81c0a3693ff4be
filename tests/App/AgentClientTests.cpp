/*
 * Drives an AgentClient over the socket of an isolated data folder while the test plays the agent
 * and decides when time passes. A try that fails, or a connection that closes, puts a call into
 * the manual clock, and firing that call makes the next try. Once a listener is there, connectTo
 * hands the test the agent's end, which sends events to the client and records the requests that
 * come back. Both directions need the run loop to turn, so the tests wait for a condition before
 * they check results. Where they check that nothing more happens, they let the loop run a little
 * longer first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "Agent/AgentSocket.h"
#include "Model/AgentClient.h"
#include "App/AppTestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// A client of the isolated data folder's socket whose time and launcher the test holds.
struct ClientFixture {
    // Members are destroyed in reverse order, so the fixture lets go of the client before the
    // clock and the home that the client works with.
    IsolatedHome home;
    ManualTimer clock;
    std::vector<int> launchedAt;  // the attempt counts at which the agent was launched
    std::shared_ptr<AgentClient> client;
    Project project = Project::make(UUID::random(), "shop", "/home/me/shop", Date::now());

    ClientFixture() {
        // The launcher reads the count at the moment of the launch, so launchedAt tells which
        // failure caused it. It captures this, so the fixture must stay where it was built, and it
        // relies on client being set, which holds because nothing connects before the constructor
        // ends.
        client = AgentClient::create({AgentSocket::path(), [this] { launchedAt.push_back(client->attempts()); },
                                      clock.timer()});
    }

    Chat chat(const std::string& title = "Chat") const {
        return Chat::make(project.id, UUID::random().lowercase(), title, Date::now());
    }
    // Waits for the close that schedules the next try.
    bool waitForRetry(std::size_t calls = 1) {
        // The pending calls are the sign of a failed or closed connection. Checking for "at least"
        // lets a call that is already there satisfy the wait at once.
        return runLoopUntil([&] { return clock.calls.size() >= calls; });
    }
    // Connects to `listener` and gives the agent's end once the client is ready.
    std::unique_ptr<AgentEnd> connectTo(TestListener& listener) {
        // An empty clock means no try is scheduled, so this is the first connect. Otherwise the
        // pending retry is fired, which takes the same path as a real reconnect and leaves no
        // second try behind.
        if (clock.calls.empty())
            client->connect();
        else
            clock.fire();
        auto end = std::make_unique<AgentEnd>(listener.next());
        // This is an EXPECT because ASSERT returns without a value and can't be used in a function
        // that returns one. A timeout is thus recorded as a failure, yet the end is still
        // returned.
        EXPECT_TRUE(runLoopUntil([&] { return client->isConnected.get(); }));
        return end;
    }
};

ClaudePermissionRequest permission(const std::string& id, const std::string& tool, JSONValue input) {
    return {id, tool, std::move(input), std::nullopt, std::nullopt};
}

// Takes any JSON value rather than text, so that a test can also build a plan of the wrong type.
JSONValue planInput(JSONValue plan) { return JSONValue::object({{"plan", std::move(plan)}}); }

// Turns a request into a short label, so that a whole sequence can be compared as a list of
// strings. A kind without a branch becomes "other", which shows up as a mismatch in the
// comparison.
std::string kindOf(const AgentRequest& request) {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // The branches must be constexpr: the lambda is compiled once per kind of request, and
            // a member such as chat doesn't exist on all of them.
            if constexpr (std::is_same_v<T, AgentRequest::Open>) return "open " + value.chat.title;
            if constexpr (std::is_same_v<T, AgentRequest::Send>) return "send " + value.text;
            if constexpr (std::is_same_v<T, AgentRequest::Answer>) return "answer " + value.requestID;
            if constexpr (std::is_same_v<T, AgentRequest::Close>) return "close";
            if constexpr (std::is_same_v<T, AgentRequest::Remote>) return "remote";
            if constexpr (std::is_same_v<T, AgentRequest::BrowserResult>) return "browserResult " + value.id;
            return "other";
        },
        request.value);
}

}  // namespace

TEST(AgentClient, RetriesOnTheScheduleAndLaunchesTheAgentOnTheFirstAndEveryTenthFailure) {
    ClientFixture f;
    f.client->connect();
    std::vector<std::chrono::milliseconds> delays;
    // Twenty-one rounds go one past the second tenth failure, so a launch at 21 would show up as
    // well.
    for (int attempt = 1; attempt <= 21; ++attempt) {
        // Stops the test on a timeout, since front() below needs a pending call.
        ASSERT_TRUE(f.waitForRetry()) << "attempt " << attempt;
        EXPECT_EQ(f.client->attempts(), attempt);
        EXPECT_FALSE(f.client->isConnected.get());
        delays.push_back(f.clock.calls.front().delay);
        f.clock.fire();
    }
    EXPECT_EQ(f.launchedAt, (std::vector<int>{1, 10, 20}));
    std::vector<std::chrono::milliseconds> expected;
    // The delay grows by 250 ms per failure and stays at 3000 ms from the twelfth on, as 12 * 250
    // = 3000.
    for (int attempt = 1; attempt <= 21; ++attempt) expected.push_back(std::min(250ms * attempt, 3000ms));
    EXPECT_EQ(delays, expected);
    // Indexes start at 0, so delays[1] belongs to the second failure: 2 * 250 = 500. These fixed
    // numbers check the schedule apart from the formula above.
    EXPECT_EQ(delays[1], 500ms);
    EXPECT_EQ(delays[9], 2500ms);
    EXPECT_EQ(delays[10], 2750ms);
    EXPECT_EQ(delays[11], 3000ms);
}

TEST(AgentClient, AConnectionThatWasUpClosingReconnectsWithoutStartingAnotherAgent) {
    ClientFixture f;
    std::vector<bool> connected;
    // Records the value at each notice, so the list at the end shows both the order of the changes
    // and that none was announced twice.
    f.client->isConnected.changed.connect([&] { connected.push_back(f.client->isConnected.get()); });
    auto listener = std::make_unique<TestListener>();
    auto end = f.connectTo(*listener);
    EXPECT_EQ(f.client->attempts(), 0);

    // The agent lets the connection go but still listens: a plain reconnect.
    end->close();
    // The close of a ready connection counts as attempt 1, hence the 250 ms delay, but it launches
    // nothing, unlike a first connect that fails.
    ASSERT_TRUE(f.waitForRetry());
    EXPECT_TRUE(f.launchedAt.empty());
    EXPECT_EQ(f.clock.calls.front().delay, 250ms);
    end = f.connectTo(*listener);
    EXPECT_TRUE(f.launchedAt.empty());
    EXPECT_EQ(f.client->attempts(), 0) << "a ready connection resets the count";

    // The agent is gone: the close alone starts nothing, the first failed connect does.
    listener.reset();
    end->close();
    ASSERT_TRUE(f.waitForRetry());
    EXPECT_TRUE(f.launchedAt.empty());
    f.clock.fire();
    ASSERT_TRUE(f.waitForRetry());
    // The close was attempt 1 and the refused connect is attempt 2, so the launch is noted at 2
    // and the delay is 2 * 250 = 500 ms. The launch here follows from the first failed connect and
    // not from the count being 1.
    EXPECT_EQ(f.launchedAt, (std::vector<int>{2}));
    EXPECT_EQ(f.clock.calls.front().delay, 500ms);
    // The refused connect adds no entry, because the client was already disconnected.
    EXPECT_EQ(connected, (std::vector<bool>{true, false, true, false}));
}

TEST(AgentClient, RequestsMadeWhileDisconnectedFollowTheStatusRequestAndTheReopensInOrder) {
    ClientFixture f;
    f.client->connect();
    ASSERT_TRUE(f.waitForRetry());

    auto first = f.chat("first"), second = f.chat("second"), deleted = f.chat("deleted");
    auto mirror = f.client->mirror(first, f.project);
    EXPECT_EQ(f.client->mirror(first, f.project), mirror) << "one mirror per chat";
    f.client->mirror(second, f.project);
    f.client->mirror(deleted, f.project);
    mirror->send("hello");
    mirror->answer(permission("perm-1", "Bash", JSONValue::object({})), ClaudePermissionDecision::allow());
    f.client->send(AgentRequest{AgentRequest::Close{deleted.id}});
    f.client->forget(deleted.id);
    // Three opens, one for each chat, plus the send, the answer and the close. The second mirror
    // call for the first chat added nothing, and forgetting a chat leaves its queued requests in
    // place.
    EXPECT_EQ(f.client->queued().size(), 6u);

    TestListener listener;
    auto end = f.connectTo(listener);
    // Again six, but made up differently: the status request, two opens for the mirrors that are
    // left, and the three other requests. The opens that waited in the queue are not sent on top
    // of the reopens.
    ASSERT_TRUE(end->waitForRequests(6));
    std::vector<std::string> kinds;
    for (const auto& request : end->requests) kinds.push_back(kindOf(request));
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_EQ(kinds[0], "remote");
    EXPECT_EQ(end->requests[0], (AgentRequest{AgentRequest::Remote{RemoteCommand{RemoteCommand::Status{}}}}));
    // One open per mirror, in the map's order; none for the chat deleted meanwhile.
    std::multiset<std::string> opens(kinds.begin() + 1, kinds.begin() + 3);
    EXPECT_EQ(opens, (std::multiset<std::string>{"open first", "open second"}));
    EXPECT_EQ(std::vector<std::string>(kinds.begin() + 3, kinds.end()),
              (std::vector<std::string>{"send hello", "answer perm-1", "close"}));
    EXPECT_EQ(end->all<AgentRequest::Close>().front().chatID, deleted.id);
    EXPECT_TRUE(f.client->queued().empty());

    // Connected, a request goes out at once; a known chat opens nothing new.
    f.client->mirror(first, f.project);
    mirror->stop();
    ASSERT_TRUE(end->waitForRequests(7));
    // The condition is never true, so this just turns the loop for 50 ms and gives a surplus
    // request time to arrive before the count is checked.
    runLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(end->requests.size(), 7u);
    EXPECT_EQ(end->all<AgentRequest::Open>().size(), 2u);
}

TEST(AgentClient, EventsReachTheMirrorsTheStatusesAndTheModelsCallbacks) {
    ClientFixture f;
    std::vector<Chat> reported;
    std::vector<std::string> plans;
    int statusNotices = 0, remoteNotices = 0;
    f.client->onChat = [&](const Chat& chat) { reported.push_back(chat); };
    f.client->onPlanAsked = [&](const std::string& chatID, const ClaudePermissionRequest& request) {
        plans.push_back(chatID + " " + request.requestID);
    };
    f.client->statuses.changed.connect([&] { ++statusNotices; });
    f.client->remote.changed.connect([&] { ++remoteNotices; });
    TestListener listener;
    auto end = f.connectTo(listener);

    auto shown = f.chat("shown"), unseen = f.chat("unseen");
    auto mirror = f.client->mirror(shown, f.project);
    // Four permissions are open, but just "plan-text" should reach onPlanAsked: "bash" is another
    // tool, and the other two have a plan that is a number or no plan at all.
    ChatLog log;
    log.apply(ClaudeEvent{ClaudeEvent::Permission{permission("bash", "Bash", JSONValue::object({}))}});
    log.apply(ClaudeEvent{ClaudeEvent::Permission{permission("plan-text", "ExitPlanMode", planInput("# Plan"))}});
    log.apply(ClaudeEvent{ClaudeEvent::Permission{permission("plan-number", "ExitPlanMode", planInput(3))}});
    log.apply(ClaudeEvent{ClaudeEvent::Permission{permission("plan-missing", "ExitPlanMode", JSONValue::object({}))}});
    ChatState state{shown, true, false, std::nullopt};
    // Changes the title in the copy within the state and not in shown, so finding "Loaded" in the
    // mirror proves that it came from the snapshot.
    state.chat.title = "Loaded";
    end->send(AgentEvent{AgentEvent::Snapshot{shown.id, state, log}});
    ASSERT_TRUE(runLoopUntil([&] { return mirror->isLoaded(); }));
    EXPECT_EQ(mirror->chat().title, "Loaded");
    // The snapshot event has no status field, so the client has to derive this entry from the
    // state and the log.
    EXPECT_EQ(f.client->statuses->at(shown.id), ChatStatus::asking);
    EXPECT_EQ(plans, (std::vector<std::string>{shown.id + " plan-text"}));
    EXPECT_TRUE(reported.empty()) << "a snapshot reports no chat";

    // A state update for a chat nobody mirrors still reports its chat; a plan asked in
    // an update is told too; a status sets the entry and reports its chat.
    ChatState other{unseen, false, false, std::nullopt};
    other.chat.title = "Titled";
    end->send(AgentEvent{AgentEvent::Update{unseen.id, ChatUpdate{other}}});
    end->send(AgentEvent{AgentEvent::Update{
        unseen.id, ChatUpdate{ChatOp{ChatOp::Event{ClaudeEvent{ClaudeEvent::Permission{
                       permission("later", "ExitPlanMode", planInput("# Later"))}}}}}}});
    end->send(AgentEvent{AgentEvent::Status{unseen.id, ChatStatus::working, other.chat}});
    // Two reports come from three events: the state update and the status each report a chat, the
    // permission event doesn't. As the status was sent last, its report also means that the plan
    // before it was handled.
    ASSERT_TRUE(runLoopUntil([&] { return reported.size() == 2; }));
    EXPECT_EQ(reported[0].title, "Titled");
    EXPECT_EQ(f.client->statuses->at(unseen.id), ChatStatus::working);
    EXPECT_EQ(plans.back(), unseen.id + " later");

    // An equal status entry is still announced; an equal remote status is not.
    int before = statusNotices;
    end->send(AgentEvent{AgentEvent::Status{unseen.id, ChatStatus::working, other.chat}});
    RemoteStatus status{true, "wss://relay.example", true, {}, std::nullopt, std::nullopt};
    end->send(AgentEvent{AgentEvent::Remote{status}});
    end->send(AgentEvent{AgentEvent::Remote{status}});
    ASSERT_TRUE(runLoopUntil([&] { return reported.size() == 3; }));
    ASSERT_TRUE(runLoopUntil([&] { return remoteNotices >= 1; }));
    // The wait above ends with the first remote notice. This gives the second, equal status time
    // to arrive, so that a wrong extra notice would be counted.
    runLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(statusNotices, before + 1);
    EXPECT_EQ(remoteNotices, 1);
    EXPECT_EQ(f.client->remote.get(), status);

    // A later snapshot that still holds the plan asks again.
    end->send(AgentEvent{AgentEvent::Snapshot{shown.id, state, log}});
    // "plan-text", "later" and now "plan-text" again make three: plans already told are not
    // filtered out when a new snapshot comes.
    ASSERT_TRUE(runLoopUntil([&] { return plans.size() == 3; }));

    f.client->forget(shown.id);
    EXPECT_FALSE(f.client->statuses->contains(shown.id));
    EXPECT_FALSE(f.client->mirrors().contains(shown.id));
}

// A long chat's snapshot is one line, longer than the line limit the agent keeps for the
// lines it reads: the app takes it whole, keeps its connection and asks for it once.
TEST(AgentClient, TakesASnapshotLineOfAnyLengthWithoutReopeningTheChat) {
    ClientFixture f;
    TestListener listener;
    auto end = f.connectTo(listener);
    auto chat = f.chat("long");
    auto mirror = f.client->mirror(chat, f.project);
    // Lets the status request and the open arrive first, so that the count of opens at the end
    // covers the original one and would show a second.
    ASSERT_TRUE(end->waitForRequests(2));
    // 64 MiB plus 1 MiB, which is 68,157,440 characters. The letter x needs no escaping in JSON,
    // so the text takes as many bytes in the line, and the fields around it add more.
    const std::size_t length = (std::size_t{64} << 20) + (std::size_t{1} << 20);
    ChatLog log({ChatItem{ChatItem::User{"user-1", std::string(length, 'x')}}}, std::nullopt, 1);
    end->send(AgentEvent{AgentEvent::Snapshot{chat.id, ChatState{chat, false, false, std::nullopt}, std::move(log)}});
    // A scheduled retry ends the wait too, so a dropped connection fails at the next check instead
    // of using up the whole time allowed.
    ASSERT_TRUE(runLoopUntil([&] { return mirror->isLoaded() || !f.clock.calls.empty(); }, eventWait));
    ASSERT_TRUE(mirror->isLoaded()) << "the connection closed instead";
    ASSERT_EQ(mirror->log().items().size(), 1u);
    EXPECT_EQ(std::get<ChatItem::User>(mirror->log().items()[0].value).text.size(), length);
    EXPECT_TRUE(f.client->isConnected.get());
    EXPECT_TRUE(f.clock.calls.empty()) << "no reconnect is scheduled";
    EXPECT_EQ(end->all<AgentRequest::Open>().size(), 1u);
}

TEST(AgentClient, BrowserCommandsAreAlwaysAnswered) {
    ClientFixture f;
    TestListener listener;
    auto end = f.connectTo(listener);
    // Puts the status request at index 0, so that the browser answer is the one at index 1.
    ASSERT_TRUE(end->waitForRequests(1));  // the status request

    // Without a handler: the plain error.
    end->send(AgentEvent{AgentEvent::Browser{"call-1", "/home/me/shop", BrowserCommand{BrowserCommand::Screenshot{}}}});
    ASSERT_TRUE(end->waitForRequests(2));
    EXPECT_EQ(end->requests[1],
              (AgentRequest{AgentRequest::BrowserResult{
                  "call-1", BrowserResult{std::nullopt, std::nullopt, "Lumbra can't use its browser now."}}}));

    // With one: its answer, whenever it comes; after a close it waits in the queue.
    std::vector<std::function<void(BrowserResult)>> replies;
    std::vector<std::string> asked;
    f.client->onBrowser = [&](const std::string& path, const BrowserCommand& command,
                              std::function<void(BrowserResult)> reply) {
        asked.push_back(path + " " + command.as<BrowserCommand::Open>()->url);
        // Keeps the reply function beyond the handler's return, so the test can answer later and
        // in another order than the commands came.
        replies.push_back(std::move(reply));
    };
    end->send(AgentEvent{AgentEvent::Browser{"call-2", "/home/me/shop", BrowserCommand{BrowserCommand::Open{"3000"}}}});
    end->send(AgentEvent{AgentEvent::Browser{"call-3", "/home/me/shop", BrowserCommand{BrowserCommand::Open{"4000"}}}});
    ASSERT_TRUE(runLoopUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(asked, (std::vector<std::string>{"/home/me/shop 3000", "/home/me/shop 4000"}));
    // Answers the second command first: the result must carry the id of its own command, call-3,
    // and not that of the oldest one waiting.
    replies[1](BrowserResult{"Opened", std::nullopt, std::nullopt});
    ASSERT_TRUE(end->waitForRequests(3));
    EXPECT_EQ(kindOf(end->requests[2]), "browserResult call-3");

    end->close();
    ASSERT_TRUE(f.waitForRetry());
    // The reply function still works after its connection has closed. Its result isn't lost but
    // becomes the one request in the queue.
    replies[0](BrowserResult{"Late", std::nullopt, std::nullopt});
    ASSERT_EQ(f.client->queued().size(), 1u);
    EXPECT_EQ(kindOf(f.client->queued().front()), "browserResult call-2");
}

// After the first launch the client finds out why the agent isn't there, once: what
// stands in the way of its socket at the next failure, else that nothing answered by the
// launch after it; a connection clears it.
TEST(AgentClient, AFailedLaunchIsReportedOnceWithItsReasonUntilAConnectionIsReady) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        int reportedAt;  // the failed connection that reports it
        // A function, because the message contains paths in the isolated home, which doesn't exist
        // yet when the table is built.
        std::function<std::string()> problem;  // in the case's own home
    };
    const std::vector<Case> cases = {
        {"a folder in the socket's place",
         [] { std::filesystem::create_directories(AgentSocket::path() / "inside"); }, 2,
         [] { return "its socket's place " + AgentSocket::path().string() + " is taken by a folder"; }},
        {"a data folder of another user",
         [] { ASSERT_EQ(::chown(AgentSocket::dataFolder().c_str(), 65534, 65534), 0); }, 2,
         [] { return "its data folder " + AgentSocket::dataFolder().string() + " belongs to another user"; }},
        {"nothing in the way", [] {}, 9, [] { return "nothing answers on " + AgentSocket::path().string(); }},
    };
    // Each case gets a fresh fixture, so the failure count and the data folder start anew. An
    // obstacle is expected at the second failure. With nothing in the way the report comes at the
    // ninth, one before the count at which the agent is launched again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a folder to another user takes root rights, so this case is passed over for other
        // users.
        if (std::string(c.name).find("another user") != std::string::npos && geteuid() != 0) continue;
        ClientFixture f;
        // The folder must exist before spoil runs, as one case changes its owner.
        std::filesystem::create_directories(AgentSocket::dataFolder());
        c.spoil();
        std::vector<std::optional<std::string>> reports;
        f.client->startProblem.changed.connect([&] { reports.push_back(f.client->startProblem.get()); });
        f.client->connect();
        // Twelve failures go beyond the latest report, at 9, and the next launch, at 10, to show
        // that neither brings a second report.
        for (int failure = 1; failure <= 12; ++failure) {
            ASSERT_TRUE(f.waitForRetry()) << failure;
            EXPECT_EQ(reports.size(), failure >= c.reportedAt ? 1u : 0u) << failure;
            f.clock.fire();
        }
        EXPECT_EQ(reports, (std::vector<std::optional<std::string>>{c.problem()}));
        // Waits for the thirteenth failure, so that a retry is pending for connectTo to fire.
        ASSERT_TRUE(f.waitForRetry());
        // Clears both kinds of obstacle whichever case ran: the folder in the socket's place, so
        // that the listener can take it, and the foreign owner.
        std::filesystem::remove_all(AgentSocket::path());
        ASSERT_EQ(::chown(AgentSocket::dataFolder().c_str(), geteuid(), getegid()), 0);
        TestListener listener;
        auto end = f.connectTo(listener);
        // Clearing the problem is announced as well, so the last report is an empty one.
        EXPECT_EQ(reports.back(), std::nullopt);
    }
}

TEST(AgentClient, ALaunchThatFailsIsReportedWithItsErrorAtOnce) {
    IsolatedHome home;
    ManualTimer clock;
    // Builds its own client because the fixture's launcher doesn't fail. The exception must not
    // leave the client: its text becomes the start problem.
    auto client = AgentClient::create(
        {AgentSocket::path(), [] { throw std::runtime_error("there is no lumbra-agent beside /opt/lumbra"); },
         clock.timer()});
    client->connect();
    ASSERT_TRUE(runLoopUntil([&] { return !clock.calls.empty(); }));
    // Checked after the first failure, since an error from the launch itself needs no second try
    // to be known.
    EXPECT_EQ(client->startProblem.get(), "there is no lumbra-agent beside /opt/lumbra");
}

TEST(AgentClient, MessagesWaitingForTheConnectionAreToldPerChatAndAnnounced) {
    ClientFixture f;
    int announced = 0;
    f.client->queueChanged.connect([&] { ++announced; });
    f.client->connect();
    ASSERT_TRUE(f.waitForRetry());
    auto first = f.chat("first"), second = f.chat("second");
    auto mirror = f.client->mirror(first, f.project);
    f.client->mirror(second, f.project)->send("for the other chat");
    mirror->send("Build the cart");
    mirror->answer(permission("perm-1", "Bash", JSONValue::object({})), ClaudePermissionDecision::allow());
    mirror->send("and the checkout");
    // Two opens, three messages and one answer, each announced as it joins the queue. The failed
    // connect before them announced nothing.
    EXPECT_EQ(announced, 6);
    // Picks the texts of this chat's messages in the order they were sent, leaving out its open
    // and its answer as well as the other chat's message.
    EXPECT_EQ(AgentClient::waitingMessages(f.client->queued(), first.id),
              (std::vector<std::string>{"Build the cart", "and the checkout"}));
    TestListener listener;
    auto end = f.connectTo(listener);
    // Emptying the queue counts as one change, however many requests it held: 6 + 1 = 7.
    EXPECT_EQ(announced, 7) << "sent: the queue is empty";
    EXPECT_TRUE(AgentClient::waitingMessages(f.client->queued(), first.id).empty());
}
