#include <gtest/gtest.h>

#include "Remote/RelayAccess.h"
#include "Remote/RelayAddress.h"
#include "Remote/RelayLink.h"
#include "Remote/RemoteClient.h"
#include "common/Phone.h"
#include "common/StandInRelay.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

using Failure = RemoteClient::Failure;
using Kind = Failure::Kind;

using Outcome = PhoneOutcome;

AgentRequest readRequest(const std::string& id) { return AgentRequest{AgentRequest::ReadFile{id, "/nowhere"}}; }

// A relay link pointed at a stand-in relay whose admitted phones are answered by echoing
// every readFile request back as a file event; and phone clients that keep what they get.
class ClientTest : public ::testing::Test {
protected:
    StandInRelay relay;
    std::shared_ptr<RelayLink> link;
    Phone phone;
    std::shared_ptr<RemoteClient>& client = phone.client;
    std::vector<AgentEvent>& events = phone.events;
    std::vector<std::string>& closes = phone.closes;

    void SetUp() override {
        RemoteState state;
        state.enabled = true;
        state.relayURL = relay.address();
        link = RelayLink::make(std::move(state), "studio", nullptr);
        link->onPeer = [](RemotePeer& phone) {
            phone.onRequest = [&phone](const AgentRequest& request) {
                if (const auto* read = request.as<AgentRequest::ReadFile>())
                    phone.send(AgentEvent{AgentEvent::File{read->id, read->path, std::nullopt}});
            };
        };
        link->start();
        ASSERT_TRUE(runLoopUntil([&] { return link->isLinked(); }));
    }

    PairingOffer offer() {
        auto made = link->state.newOffer("studio", Date::now());
        link->pushAccess();
        EXPECT_TRUE(relay.waitForAccess(made.secret));
        return *PairingOffer::parse(made.url());
    }
    PairedMac pair(Phone& phone) {
        auto outcome = phone.pair(offer());
        EXPECT_TRUE(std::holds_alternative<PairedMac>(outcome));
        auto* mac = std::get_if<PairedMac>(&outcome);
        return mac ? *mac : PairedMac{};
    }
    std::vector<std::string> fileIDs() const {
        std::vector<std::string> ids;
        for (const auto& event : events)
            if (const auto* file = event.as<AgentEvent::File>()) ids.push_back(file->id);
        return ids;
    }
};

}  // namespace

TEST_F(ClientTest, PairsThenComesBackWithItsToken) {
    PairingOffer made = offer();
    Outcome outcome;
    client->pair(made, "Ann's phone", outcome.paired());
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.mac);
    EXPECT_EQ(outcome.mac->name, "studio");
    EXPECT_EQ(outcome.mac->macKey, link->state.macKey());
    EXPECT_EQ(outcome.mac->relayURL, relay.address());
    EXPECT_EQ(outcome.mac->relayID, link->state.relayID);
    EXPECT_EQ(outcome.mac->token.substr(0, 4), "lbt_");
    EXPECT_TRUE(client->isAdmitted());
    EXPECT_EQ(link->state.phones.at(0).name, "Ann's phone");
    // The record keeps each phone's digest of the code it presented.
    EXPECT_EQ(decodeLine<PairedMac>(encodeLine(*outcome.mac)), *outcome.mac);

    Phone again;
    EXPECT_FALSE(again.hello(*outcome.mac));
    EXPECT_TRUE(again.client->isAdmitted());
}

TEST_F(ClientTest, RefusalsAndFailuresHaveTheirTexts) {
    auto mac = pair(phone);
    client->close();

    PairedMac unknownToken = mac;
    unknownToken.token = "lbt_" + std::string(64, 'a');
    PairedMac unknownRelay = mac;
    unknownRelay.relayID = "r_nobody";
    PairedMac noRelay = mac;
    noRelay.relayURL = "ws://relay.example";
    PairedMac badKey = mac;
    badKey.macKey = "AAAA";

    struct Case {
        const char* what;
        PairedMac mac;
        RemoteClient::Error error;
    };
    const Case cases[] = {
        {"unknown token", unknownToken, failure(Kind::refused, "This iPhone isn't paired with that Mac any more. Pair again.")},
        {"unknown relay id", unknownRelay, failure(Kind::closed, "Your Mac is offline, or Remote Control is off on it.")},
        {"cleartext relay", noRelay, Failure{Kind::badAddress, {}}},
        {"bad key", badKey, E2ESession::Failure::badKey},
    };
    for (const auto& c : cases) {
        Phone other;
        EXPECT_EQ(other.hello(c.mac), c.error) << c.what;
        EXPECT_FALSE(other.client->isAdmitted()) << c.what;
    }

    // A pairing code that has expired is no longer on the relay's list.
    PairingOffer spent = offer();
    link->state.offerExpires = Date::now().adding(-1);
    link->pushAccess();
    ASSERT_TRUE(runLoopUntil([&] { return relay.accessList().size() == 1; }));
    Outcome outcome;
    auto bob = RemoteClient::make();
    bob->pair(spent, "Bob's phone", outcome.paired());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, failure(Kind::refused, "This pairing code has expired or was used. Show a new one on the Mac."));

    // The computer's own refusal: the relay admits the code, the computer no longer
    // knows the token.
    link->state.phones[0].tokenHash = std::string(64, '0');
    EXPECT_EQ(Phone().hello(mac), failure(Kind::refused, "This iPhone isn't paired with this Mac any more."));

    // Offline computer.
    link->stop();
    ASSERT_TRUE(runLoopUntil([&] { return !relay.events("mac-gone").empty(); }));
    EXPECT_EQ(Phone().hello(mac), failure(Kind::closed, "Your Mac is offline, or Remote Control is off on it."));

    // No relay at all: the text names the relay, then the system's reason.
    PairedMac nowhere = mac;
    nowhere.relayURL = "ws://127.0.0.1:1";
    auto unreachable = Phone().hello(nowhere);
    ASSERT_TRUE(unreachable);
    auto* refusal = std::get_if<Failure>(&*unreachable);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, Kind::closed);
    EXPECT_TRUE(refusal->text.starts_with("Couldn't reach the relay: ")) << refusal->text;
}

TEST_F(ClientTest, ARelayThatClosesTheAttemptGivesItsText) {
    // A computer that can't answer (its key is unusable) leaves the phone waiting until
    // the relay closes the connection.
    PairingOffer made = offer();
    link->state.privateKey = Base64::encode(Bytes(31, 1));
    const std::pair<std::string, RemoteClient::Error> cases[] = {
        {"4503", failure(Kind::closed, "Your Mac is offline.")},
        {"1011", failure(Kind::closed, "Your Mac is offline.")},
        {"1000", failure(Kind::closed, "Couldn't reach your Mac: The relay closed the connection (code 1000).")},
    };
    std::size_t connected = 0;
    for (const auto& [code, error] : cases) {
        Outcome outcome;
        auto other = RemoteClient::make();
        other->pair(made, "Ann's phone", outcome.paired());
        ++connected;
        ASSERT_TRUE(runLoopUntil([&] { return relay.events("phone-connect").size() == connected; }));
        relay.command("close-phone " + code);
        ASSERT_TRUE(outcome.wait()) << code;
        EXPECT_EQ(outcome.error, error) << code;
        EXPECT_FALSE(other->isAdmitted());
    }
}

TEST_F(ClientTest, RequestsWaitForAdmissionAndKeepTheirOrder) {
    client->send(readRequest("1"));
    client->send(readRequest("2"));
    auto mac = pair(phone);
    client->send(readRequest("3"));
    ASSERT_TRUE(runLoopUntil([&] { return fileIDs().size() == 3; }));
    EXPECT_EQ(fileIDs(), (std::vector<std::string>{"1", "2", "3"}));

    // Closed by the phone: no close report; what it sends meanwhile goes after the next
    // admission.
    client->close();
    client->send(readRequest("4"));
    EXPECT_FALSE(phone.hello(mac));
    client->send(readRequest("5"));
    ASSERT_TRUE(runLoopUntil([&] { return fileIDs().size() == 5; }));
    EXPECT_EQ(fileIDs(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(closes.empty());

    // Dropped by the relay: reported once.
    relay.command("close-phone 4503");
    ASSERT_TRUE(runLoopUntil([&] { return !closes.empty(); }));
    runLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(closes.size(), 1u);
    EXPECT_FALSE(client->isAdmitted());
}

TEST_F(ClientTest, ANewAttemptWhileAdmittedStartsAFreshSession) {
    auto mac = pair(phone);
    EXPECT_FALSE(phone.hello(mac));
    // The first connection is closed, not left open beside the new one.
    ASSERT_TRUE(runLoopUntil([&] { return relay.events("phone-gone").size() == 1; }));
    EXPECT_EQ(relay.events("phone-gone")[0]["conn"], JSONValue("c1"));
    client->send(readRequest("after"));
    ASSERT_TRUE(runLoopUntil([&] { return fileIDs().size() == 1; }));
    EXPECT_TRUE(closes.empty());
}

TEST_F(ClientTest, AReplayedTextIsSkippedAndATamperedOneStopsTheRest) {
    pair(phone);
    relay.command("replay to-phone");
    client->send(readRequest("a"));
    client->send(readRequest("b"));
    // A replay taken for a fault would end the connection: that ends the wait too.
    ASSERT_TRUE(runLoopUntil([&] { return fileIDs().size() >= 2 || !closes.empty() || !client->isAdmitted(); }));
    EXPECT_EQ(fileIDs(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(closes.empty());

    // A tampered text is dropped; the texts after it can't be opened any more either, but
    // the connection stays until it ends.
    relay.command("tamper to-phone");
    client->send(readRequest("c"));
    client->send(readRequest("d"));
    runLoopUntil([] { return false; }, 200ms);
    EXPECT_EQ(fileIDs().size(), 2u);
    EXPECT_TRUE(client->isAdmitted());
    EXPECT_TRUE(closes.empty());
}

namespace {

// A computer speaking the relay protocol by hand, so a phone can be answered with what
// the agent never sends: `answer` gives the texts that answer the phone's first frame.
class RawMac {
public:
    RawMac(const std::string& relayAddress, const std::string& secret) : secret_(secret), relayAddress_(relayAddress) {
        socket_ = std::make_unique<RelaySocket>(
            RelayAddress::endpoint(relayAddress, "/v1/daemon").value(), std::nullopt,
            RelaySocket::Handlers{.onOpen = nullptr,
                                  .onText = [this](RelaySocket::Text text) { receive(std::string(text.view())); },
                                  .onBinary = nullptr,
                                  .onEnd = nullptr});
        socket_->send(JSONValue::object({{"type", "register"},
                                         {"protocol", 1},
                                         {"id", relayID},
                                         {"secret", "raw"},
                                         {"name", "raw"},
                                         {"version", "0.1.0"},
                                         {"localIps", JSONValue::Array{}},
                                         {"access", JSONValue::array({RelayAccess::hash(RelayAccess::code(secret))})}})
                          .line());
        EXPECT_TRUE(runLoopUntil([&] { return registered_; }));
    }

    PairingOffer offer() const { return {"raw", Base64::encode(key_.publicKey()), secret_, relayAddress_, relayID}; }
    PairedMac mac() const { return {"raw", Base64::encode(key_.publicKey()), relayAddress_, relayID, secret_}; }
    // Sends the phone `text` sealed with the session, as it stands.
    void sendSealed(std::string_view text) { send(session->seal(text)); }

    const std::string relayID = "r_raw";
    std::function<std::vector<RemoteFrame>(const RemoteFrame&)> answer;
    std::optional<E2ESession> session;

private:
    X25519Key key_ = X25519Key::generate();
    std::string secret_;
    std::string relayAddress_;
    std::unique_ptr<RelaySocket> socket_;
    std::string conn_;
    bool registered_ = false;

    void send(const std::string& text) {
        socket_->send(JSONValue::object({{"type", "data"}, {"conn", conn_}, {"text", text}}).line());
    }
    void receive(const std::string& text) {
        auto message = JSONValue::parse(text).value_or(JSONValue());
        auto type = message["type"].string();
        if (type == "registered") registered_ = true;
        if (type == "open") {
            conn_ = *message["conn"].string();
            session.reset();
        }
        if (type != "data") return;
        std::string data = *message["text"].string();
        if (!session) {
            auto response = E2ESession::respond(data, key_, X25519Key::generate());
            session = response.session;
            return send(response.answer);
        }
        auto first = RemoteFrame::open(data, *session);
        if (!first || !answer) return;
        for (const auto& frame : answer(*first)) send(frame.seal(*session).value());
    }
};

RemoteFrame welcome(std::optional<std::string> token) { return {RemoteFrame::Welcome{"raw", std::move(token)}}; }
RemoteFrame libraryEvent() { return {RemoteFrame::Event{AgentEvent{AgentEvent::Library{}}}}; }

}  // namespace

TEST_F(ClientTest, TheFirstAnswerDecidesWhateverItIs) {
    RawMac mac(relay.address(), "lbt_raw");
    // A welcome without a token, or an event, admits the phone but pairs nothing.
    for (const auto& first : {welcome(std::nullopt), libraryEvent()}) {
        mac.answer = [&](const RemoteFrame&) { return std::vector<RemoteFrame>{first}; };
        Outcome outcome;
        auto other = RemoteClient::make();
        other->pair(mac.offer(), "Ann's phone", outcome.paired());
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.error, failure(Kind::refused, "The Mac didn't pair."));
        EXPECT_TRUE(other->isAdmitted());
    }
    // To a hello, an event is admission enough, and it is not handed on as an event.
    mac.answer = [](const RemoteFrame&) { return std::vector<RemoteFrame>{libraryEvent(), libraryEvent()}; };
    EXPECT_FALSE(phone.hello(mac.mac()));
    ASSERT_TRUE(runLoopUntil([&] { return events.size() == 1; }));
    runLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ClientTest, AMessageThatOpensButHoldsNoFrameClosesTheClient) {
    RawMac mac(relay.address(), "lbt_raw");
    mac.answer = [](const RemoteFrame&) { return std::vector<RemoteFrame>{welcome(std::nullopt)}; };
    ASSERT_FALSE(phone.hello(mac.mac()));
    mac.sendSealed(R"({"nothing":{}})");
    ASSERT_TRUE(runLoopUntil([&] { return !closes.empty(); }));
    EXPECT_EQ(closes, std::vector<std::string>{"The Mac sent a message that couldn't be read."});
    EXPECT_FALSE(client->isAdmitted());
    EXPECT_TRUE(runLoopUntil([&] { return !relay.events("phone-gone").empty(); })) << "its socket is closed";
}

TEST_F(ClientTest, RawBytesInsteadOfTextAreNoAnswer) {
    RawMac mac(relay.address(), "lbt_raw");
    mac.answer = [](const RemoteFrame&) { return std::vector<RemoteFrame>{welcome(std::nullopt)}; };
    relay.command("binary to-phone");  // the handshake answer
    EXPECT_EQ(phone.hello(mac.mac()), failure(Kind::closed, "The Mac answered oddly."));
    // The handshake answer goes through; the answer to the first frame comes as bytes.
    bool asked = false;
    mac.answer = [&](const RemoteFrame&) {
        asked = true;
        return std::vector<RemoteFrame>{};
    };
    auto other = RemoteClient::make();
    Outcome outcome;
    other->hello(mac.mac(), outcome.greeted());
    ASSERT_TRUE(runLoopUntil([&] { return asked; }));
    relay.command("binary to-phone");
    mac.sendSealed(encodeLine(welcome(std::nullopt)));
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, failure(Kind::closed, "The Mac didn't answer."));
    // Once admitted, raw bytes are skipped.
    mac.answer = [](const RemoteFrame&) { return std::vector<RemoteFrame>{welcome(std::nullopt)}; };
    ASSERT_FALSE(phone.hello(mac.mac()));
    relay.command("binary to-phone");
    mac.sendSealed(encodeLine(libraryEvent()));
    runLoopUntil([] { return false; }, 100ms);
    EXPECT_TRUE(client->isAdmitted());
    EXPECT_TRUE(closes.empty());
}
