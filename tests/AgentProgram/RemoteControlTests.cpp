#include <gtest/gtest.h>

#include <signal.h>

#include "Agent/AgentSocket.h"
#include "Remote/PairingOffer.h"
#include "Remote/RelayAccess.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteState.h"
#include "Support/UUID.h"
#include "common/AgentProgram.h"
#include "common/AgentTestClient.h"
#include "common/FakeClaude.h"
#include "common/Phone.h"
#include "common/RawPhone.h"
#include "common/StandInRelay.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

using Failure = RemoteClient::Failure;
using Kind = Failure::Kind;

AgentRequest remote(RemoteCommand command) { return AgentRequest{AgentRequest::Remote{std::move(command)}}; }

// The real agent with `claude` being tools/fake-claude, a stand-in relay, and the app's
// socket client.
class RemoteControl : public ::testing::Test {
protected:
    IsolatedHome home;
    FakeClaude claude;
    TempDir logs;
    StandInRelay relay;
    std::unique_ptr<ChildProcess> agent;
    std::unique_ptr<AgentTestClient> app;
    Project project = Project::make(UUID::random(), "shop", (home.path() / "shop").string(), Date::now());
    Chat chat = Chat::make(project.id, UUID::random().lowercase(), "Chat", Date::now());
    Chat other = Chat::make(project.id, UUID::random().lowercase(), "Other", Date::now());

    void SetUp() override {
        std::filesystem::create_directories(home.path() / ".local/bin");
        std::filesystem::create_directories(project.path);
        std::filesystem::create_symlink(FakeClaude::executable(), home.path() / ".local/bin/claude");
        startAgent();
    }

    // The agent with tracing on and the relay link's retry unit at 50 ms.
    void startAgent() {
        app.reset();
        agent.reset();
        agent = std::make_unique<ChildProcess>(std::vector<std::string>{agentProgram()},
                                               environmentWith({{"LUMBRA_TRACE", "1"}, {"LUMBRA_RELAY_RETRY_MS", "50"}}),
                                               logs / "agent.log");
        ASSERT_TRUE(serves(*agent));
        app = std::make_unique<AgentTestClient>(AgentSocket::path());
    }
    void stopAgent() {
        app.reset();
        agent->signal(SIGTERM);
        EXPECT_EQ(exitStatus(*agent), 0);
        agent.reset();
    }

    RemoteStatus status(RemoteCommand command = {RemoteCommand::Status{}}) {
        std::size_t before = app->count<AgentEvent::Remote>();
        app->send(remote(std::move(command)));
        EXPECT_TRUE(runLoopUntil([&] { return app->count<AgentEvent::Remote>() > before; }));
        auto all = app->all<AgentEvent::Remote>();
        return all.empty() ? RemoteStatus{} : all.back().status;
    }
    bool linkedSoon() {
        return runLoopUntil([&] { return status().linked; });
    }
    std::size_t admittedConnections() const {
        std::size_t count = 0;
        for (const auto& entry : relay.events("phone-connect"))
            if (entry["status"] == JSONValue(101)) ++count;
        return count;
    }
    bool appSeesLinked(bool linked) {
        return runLoopUntil([&] {
            auto all = app->all<AgentEvent::Remote>();
            return !all.empty() && all.back().status.linked == linked;
        });
    }
    void enable() {
        status({RemoteCommand::Enable{relay.address()}});
        ASSERT_TRUE(appSeesLinked(true));
    }
    PairingOffer offer() {
        auto link = status({RemoteCommand::NewOffer{}}).offer;
        auto parsed = PairingOffer::parse(link.value_or(""));
        EXPECT_TRUE(parsed) << link.value_or("no offer");
        EXPECT_TRUE(!parsed || relay.waitForAccess(parsed->secret));
        return parsed.value_or(PairingOffer{});
    }
    PairedMac pairPhone(Phone& phone) {
        auto outcome = phone.pair(offer());
        auto* mac = std::get_if<PairedMac>(&outcome);
        EXPECT_TRUE(mac) << RemoteClient::describe(std::get<RemoteClient::Error>(outcome));
        return mac ? *mac : PairedMac{};
    }
    ChatStatus lastStatus(const std::vector<AgentEvent::Status>& all, const Chat& of) const {
        std::optional<ChatStatus> last;
        for (const auto& s : all)
            if (s.chatID == of.id) last = s.status;
        return last.value_or(ChatStatus::idle);
    }
    bool claudeRead(const std::string& text) const {
        for (const auto& line : claude.stdinLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(RemoteControl, APhonePairsThenAnotherDrivesAWholeChat) {
    claude.script(R"(init
wait "type":"user"
reply Working on it
wait "type":"user"
print {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}
await-response perm-1
reply Done listing.
result
)");
    enable();
    // Two chats at work when the first phone pairs.
    for (const auto& c : {chat, other}) {
        app->send(AgentRequest{AgentRequest::Open{project, c}});
        app->send(AgentRequest{AgentRequest::Send{c.id, "Start on " + c.title}});
    }
    ASSERT_TRUE(runLoopUntil([&] {
        auto all = app->all<AgentEvent::Status>();
        return lastStatus(all, chat) == ChatStatus::working && lastStatus(all, other) == ChatStatus::working;
    }));
    PairingOffer made = offer();
    Phone first;
    auto outcome = first.pair(made);
    ASSERT_TRUE(std::holds_alternative<PairedMac>(outcome)) << RemoteClient::describe(std::get<RemoteClient::Error>(outcome));
    PairedMac mac = std::get<PairedMac>(outcome);
    EXPECT_EQ(mac.relayURL, relay.address());
    EXPECT_EQ(mac.token.size(), 68u);
    // Greeted right after its welcome with the busy chats, and nothing before.
    ASSERT_TRUE(runLoopUntil([&] { return first.events.size() >= 2; }));
    std::set<std::string> busy;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* greeting = first.events[i].as<AgentEvent::Status>();
        ASSERT_TRUE(greeting);
        EXPECT_EQ(greeting->status, ChatStatus::working);
        busy.insert(greeting->chatID);
    }
    EXPECT_EQ(busy, (std::set<std::string>{chat.id, other.id}));
    EXPECT_FALSE(status().offer) << "the offer is used up";

    // A second phone comes with the stored token and drives the first chat.
    Phone second;
    ASSERT_FALSE(second.hello(mac));
    second.client->send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(runLoopUntil([&] { return !second.all<AgentEvent::Snapshot>().empty(); }));
    EXPECT_TRUE(runLoopUntil([&] { return second.saw("Working on it"); }));
    second.client->send(AgentRequest{AgentRequest::Send{chat.id, "List the files"}});
    ASSERT_TRUE(runLoopUntil([&] { return lastStatus(second.all<AgentEvent::Status>(), chat) == ChatStatus::asking; }));
    EXPECT_TRUE(second.saw("perm-1"));
    second.client->send(AgentRequest{AgentRequest::Answer{chat.id, "perm-1", ClaudePermissionDecision::allow()}});
    ASSERT_TRUE(runLoopUntil([&] { return second.saw("Done listing."); }));
    EXPECT_TRUE(claudeRead(R"("request_id":"perm-1")"));
    EXPECT_TRUE(runLoopUntil([&] { return lastStatus(second.all<AgentEvent::Status>(), chat) == ChatStatus::idle; }));

    // The app saw the same chat change.
    auto appSaw = [&](const std::string& text) {
        for (const auto& event : app->events)
            if (encodeLine(event).find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(runLoopUntil([&] { return appSaw("List the files") && appSaw("Done listing."); }));
    EXPECT_TRUE(runLoopUntil([&] { return lastStatus(app->all<AgentEvent::Status>(), chat) == ChatStatus::idle; }));

    // What passed through the relay was sealed: no request, event, token or secret.
    std::string record = relay.recordText();
    for (const std::string& secret : {std::string("List the files"), std::string("Done listing."),
                                      std::string("Working on it"), std::string("Start on"), std::string("perm-1"),
                                      mac.token, made.secret, RelayAccess::code(mac.token), RelayAccess::code(made.secret)})
        EXPECT_EQ(record.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(relay.fromMac("data").empty());

    // Nor did the agent's trace print a pairing secret, token or access code.
    std::string trace = readFile(logs / "agent.log");
    EXPECT_NE(trace.find("[channel]"), std::string::npos);
    auto stored = RemoteState::load(RemoteState::fileURL());
    for (const std::string& secret : {mac.token, made.secret, RelayAccess::code(mac.token), RelayAccess::code(made.secret),
                                      stored.relaySecret, stored.privateKey, stored.phones.at(0).tokenHash,
                                      stored.phones.at(0).accessHash})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

TEST_F(RemoteControl, RefusalsCarryTheirExactTexts) {
    enable();
    Phone paired;
    PairedMac mac = pairPhone(paired);
    paired.client->close();

    // A used offer is off the relay's list.
    PairingOffer used = offer();
    Phone first, late;
    ASSERT_TRUE(std::holds_alternative<PairedMac>(first.pair(used)));
    EXPECT_EQ(std::get<RemoteClient::Error>(late.pair(used)), failure(Kind::refused, "This pairing code has expired or was used. Show a new one on the Mac."));

    // Frames before hello: answered with the refusal, and the connection ends.
    RawPhone raw(relay.address(), mac.relayID, mac.macKey, mac.token);
    ASSERT_TRUE(raw.handshake());
    raw.send({RemoteFrame::Request{AgentRequest{AgentRequest::Library{}}}});
    EXPECT_EQ(raw.nextFrame(), (RemoteFrame{RemoteFrame::Refused{"Say hello first."}}));
    EXPECT_TRUE(raw.waitForEnd());

    // Unpaired: the relay no longer lists the phone, so its next hello is refused there.
    auto phones = status().phones;
    ASSERT_EQ(phones.size(), 2u);
    status({RemoteCommand::Unpair{phones[0].id}});
    ASSERT_TRUE(runLoopUntil([&] {
        auto list = relay.accessList();
        return std::find(list.begin(), list.end(), phones[0].accessHash) == list.end();
    }));
    EXPECT_EQ(Phone().hello(mac), failure(Kind::refused, "This iPhone isn't paired with that Mac any more. Pair again."));
    // The phone that is still connected keeps working.
    EXPECT_TRUE(first.roundTrip());

    // Remote Control off.
    Phone off;
    size_t gone = relay.events("mac-gone").size();
    status({RemoteCommand::Disable{}});
    ASSERT_TRUE(appSeesLinked(false));
    // The agent reports the link down once it has sent its close; the relay may take a
    // moment longer to drop the computer.
    ASSERT_TRUE(runLoopUntil([&] { return relay.events("mac-gone").size() > gone; }));
    EXPECT_EQ(off.hello(mac), failure(Kind::closed, "Your Mac is offline, or Remote Control is off on it."));
}

TEST_F(RemoteControl, ARestartedAgentAdmitsItsPhonesFromItsFile) {
    enable();
    Phone phone;
    PairedMac mac = pairPhone(phone);
    PairingOffer pending = offer();
    stopAgent();

    // The stored offer ran out while the agent was away, and the computer forgot the
    // token of the phone but kept its access code.
    auto state = RemoteState::load(RemoteState::fileURL());
    ASSERT_TRUE(state.enabled);
    ASSERT_EQ(state.phones.size(), 1u);
    state.offerExpires = Date::now().adding(-1);
    state.save(RemoteState::fileURL());
    startAgent();
    ASSERT_TRUE(linkedSoon());

    Phone back;
    EXPECT_FALSE(back.hello(mac));
    EXPECT_TRUE(back.roundTrip());
    Phone late;
    EXPECT_EQ(std::get<RemoteClient::Error>(late.pair(pending)), failure(Kind::refused, "This pairing code has expired or was used. Show a new one on the Mac."));

    stopAgent();
    state = RemoteState::load(RemoteState::fileURL());
    state.phones[0].tokenHash = std::string(64, '0');
    state.save(RemoteState::fileURL());
    startAgent();
    ASSERT_TRUE(linkedSoon());
    EXPECT_EQ(Phone().hello(mac), failure(Kind::refused, "This iPhone isn't paired with this Mac any more."));
}

TEST_F(RemoteControl, ATamperedReplayedOrReorderedFrameClosesOnlyItsConnection) {
    enable();
    Phone steady;
    PairedMac mac = pairPhone(steady);
    for (const char* fault : {"tamper", "replay", "reorder"}) {
        SCOPED_TRACE(fault);
        Phone victim;
        ASSERT_FALSE(victim.hello(mac));
        relay.command(std::string(fault) + " to-mac");
        victim.client->send(AgentRequest{AgentRequest::Library{}});
        victim.client->send(AgentRequest{AgentRequest::Workspace{}});
        ASSERT_TRUE(runLoopUntil([&] { return !victim.closes.empty(); }));
        EXPECT_LE(victim.all<AgentEvent::Library>().size(), 1u);
        EXPECT_TRUE(steady.roundTrip());
        EXPECT_TRUE(steady.closes.empty());
    }
    EXPECT_TRUE(app->isReady());
    app->sync();
}

TEST_F(RemoteControl, RelayFaultsAndTheirTexts) {
    enable();
    Phone phone;
    PairedMac mac = pairPhone(phone);

    // The relay's error shows in the app.
    relay.command("error Maintenance tonight");
    EXPECT_TRUE(runLoopUntil([&] {
        auto all = app->all<AgentEvent::Remote>();
        return !all.empty() && all.back().status.problem == "The relay refused this computer: Maintenance tonight";
    }));

    // Dropped, then refused twice: the link comes back after waits of 1, 2 and 3 units
    // (50 ms here), and the connected phone is told its computer went away.
    std::size_t connectsBefore = relay.events("mac-connect").size();
    relay.command("drop-mac 2");
    ASSERT_TRUE(appSeesLinked(false));
    ASSERT_TRUE(appSeesLinked(true));
    ASSERT_TRUE(runLoopUntil([&] { return !phone.closes.empty(); }));
    EXPECT_EQ(phone.closes[0], "The relay closed the connection (code 4503).");
    auto connects = relay.events("mac-connect");
    ASSERT_EQ(connects.size(), connectsBefore + 3);
    for (std::size_t attempt = 2; attempt <= 3; ++attempt) {
        double gap = *connects[connectsBefore + attempt - 1]["t"].number() - *connects[connectsBefore + attempt - 2]["t"].number();
        EXPECT_GE(gap, 50.0 * double(attempt)) << "attempt " << attempt;
    }
    EXPECT_FALSE(status().problem);

    // The relay closes a phone that waits for its computer's answer.
    for (const char* code : {"4503", "1011"}) {
        relay.command("reorder to-phone");  // the handshake answer is held back
        Phone waiting;
        std::optional<std::optional<RemoteClient::Error>> result;
        std::size_t before = admittedConnections();
        waiting.client->hello(mac, [&](std::optional<RemoteClient::Error> error) { result = error; });
        ASSERT_TRUE(runLoopUntil([&] { return admittedConnections() > before; }));
        relay.command(std::string("close-phone ") + code);
        ASSERT_TRUE(runLoopUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, failure(Kind::closed, "Your Mac is offline.")) << code;
    }

    // HTTP answers of the relay: unknown relay id, and a computer that is offline.
    PairedMac nowhere = mac;
    nowhere.relayID = "r_" + std::string(32, '0');
    EXPECT_EQ(Phone().hello(nowhere), failure(Kind::closed, "Your Mac is offline, or Remote Control is off on it."));
    relay.command("drop-mac 1000");
    ASSERT_TRUE(appSeesLinked(false));
    EXPECT_EQ(Phone().hello(mac), failure(Kind::closed, "Your Mac is offline, or Remote Control is off on it."));
}

TEST_F(RemoteControl, APhonesTextAtTheRelaysBoundCostsAtMostThatPhone) {
    enable();
    Phone steady;
    PairedMac mac = pairPhone(steady);
    steady.client->send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(runLoopUntil([&] { return !steady.all<AgentEvent::Snapshot>().empty(); }));

    // The longest text the relay carries for one phone, a multiple of four as Base64 is.
    const std::size_t atTheBound = RelaySocket::maxMessageBytes - 8;
    // A library request padded so that its sealed text is exactly that long: Base64 of the
    // sealed bytes, their tag's 16 included, without padding.
    auto requestAtTheBound = [&](E2ESession& session) {
        const std::string head = R"({"pad":")", tail = R"(","request":{"_0":{"library":{}}}})";
        const std::size_t plain = atTheBound / 4 * 3 - 16;
        std::string sealed = session.seal(head + std::string(plain - head.size() - tail.size(), 'x') + tail);
        EXPECT_EQ(sealed.size(), atTheBound);
        return sealed;
    };
    struct Case {
        const char* name;
        // What the phone sends.
        std::function<std::string(E2ESession&)> text;
        bool answered;  // else its connection ends, as for any text the computer can't read
    };
    const Case cases[] = {
        {"a request", requestAtTheBound, true},
        {"no sealed frame", [&](E2ESession&) { return std::string(atTheBound, 'A'); }, false},
        // Written six bytes a character in the relay's data message ("\u0001"): a message
        // longer than the longest text, though the text is far shorter.
        {"control characters", [&](E2ESession&) { return std::string(atTheBound / 6 + 4096, '\x01'); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPhone sender(relay.address(), mac.relayID, mac.macKey, mac.token);
        ASSERT_TRUE(sender.handshake());
        sender.send({RemoteFrame::Hello{mac.token}});
        ASSERT_TRUE(sender.nextFrame());
        sender.sendText(c.text(*sender.session));
        if (c.answered) {
            // Its greeting may come first.
            bool library = false;
            while (auto frame = sender.nextFrame()) {
                const auto* event = frame->as<RemoteFrame::Event>();
                if ((library = event && event->event.as<AgentEvent::Library>())) break;
            }
            EXPECT_TRUE(library) << "the request was not answered";
        } else {
            EXPECT_TRUE(sender.waitForEnd());
        }
        // The other phone goes on: its session stays open and its chat keeps coming.
        const std::string word = std::string("after ") + c.name;
        steady.client->send(AgentRequest{AgentRequest::Send{chat.id, word}});
        EXPECT_TRUE(runLoopUntil([&] { return steady.saw(word) || !steady.closes.empty(); }) && steady.saw(word));
        ASSERT_TRUE(steady.closes.empty()) << steady.closes[0];
        EXPECT_TRUE(steady.roundTrip());
        if (c.answered) {
            EXPECT_FALSE(sender.end());
        }
    }
    EXPECT_TRUE(status().linked);
}
