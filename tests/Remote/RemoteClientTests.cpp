#include <gtest/gtest.h>

#include "Remote/RelayLink.h"
#include "Remote/RemoteClient.h"
#include "common/StandInRelay.h"
#include "common/TestSupport.h"

namespace lumbra {
void PrintTo(const RemoteClient::Failure& failure, std::ostream* out) {
    *out << "Failure(" << int(failure.kind) << ", \"" << failure.text << "\")";
}
}  // namespace lumbra

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

using Failure = RemoteClient::Failure;
using Kind = Failure::Kind;

// The outcome of one pair or hello, once it came.
struct Outcome {
    bool done = false;
    std::optional<PairedMac> mac;
    std::optional<RemoteClient::Error> error;

    bool wait() { return runLoopUntil([&] { return done; }); }
    std::function<void(RemoteClient::Paired)> paired() {
        return [this](RemoteClient::Paired result) {
            done = true;
            if (auto* made = std::get_if<PairedMac>(&result))
                mac = *made;
            else
                error = std::get<RemoteClient::Error>(result);
        };
    }
    std::function<void(std::optional<RemoteClient::Error>)> greeted() {
        return [this](std::optional<RemoteClient::Error> result) {
            done = true;
            error = std::move(result);
        };
    }
};

RemoteClient::Error failure(Kind kind, std::string_view text) { return Failure{kind, std::string(text)}; }

AgentRequest readRequest(const std::string& id) { return AgentRequest{AgentRequest::ReadFile{id, "/nowhere"}}; }

// A relay link pointed at a stand-in relay whose admitted phones are answered by echoing
// every readFile request back as a file event; and phone clients that keep what they get.
class ClientTest : public ::testing::Test {
protected:
    StandInRelay relay;
    std::shared_ptr<RelayLink> link;
    std::vector<std::string> closes;
    std::vector<AgentEvent> events;
    std::shared_ptr<RemoteClient> client = RemoteClient::make();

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
        client->onEvent = [this](const AgentEvent& event) { events.push_back(event); };
        client->onClose = [this](const std::string& why) { closes.push_back(why); };
    }

    PairingOffer offer() {
        auto made = link->state.newOffer("studio", Date::now());
        link->pushAccess();
        EXPECT_TRUE(relay.waitForAccess(made.secret));
        return *PairingOffer::parse(made.url());
    }
    PairedMac pair(RemoteClient& phone) {
        Outcome outcome;
        phone.pair(offer(), "Ann's phone", outcome.paired());
        EXPECT_TRUE(outcome.wait());
        EXPECT_FALSE(outcome.error) << RemoteClient::describe(*outcome.error);
        return outcome.mac.value_or(PairedMac{});
    }
    std::optional<RemoteClient::Error> hello(RemoteClient& phone, const PairedMac& mac) {
        Outcome outcome;
        phone.hello(mac, outcome.greeted());
        EXPECT_TRUE(outcome.wait());
        return outcome.error;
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

    auto again = RemoteClient::make();
    EXPECT_FALSE(hello(*again, *outcome.mac));
    EXPECT_TRUE(again->isAdmitted());
}

TEST_F(ClientTest, RefusalsAndFailuresHaveTheirTexts) {
    auto mac = pair(*client);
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
        {"unknown token", unknownToken, failure(Kind::refused, RemoteClient::notPairedAnyMore)},
        {"unknown relay id", unknownRelay, failure(Kind::closed, RemoteClient::macOffline)},
        {"cleartext relay", noRelay, Failure{Kind::badAddress, {}}},
        {"bad key", badKey, E2ESession::Failure::badKey},
    };
    for (const auto& c : cases) {
        auto phone = RemoteClient::make();
        EXPECT_EQ(hello(*phone, c.mac), c.error) << c.what;
        EXPECT_FALSE(phone->isAdmitted()) << c.what;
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
    EXPECT_EQ(outcome.error, failure(Kind::refused, RemoteFrame::offerSpent));

    // The computer's own refusal: the relay admits the code, the computer no longer
    // knows the token.
    link->state.phones[0].tokenHash = std::string(64, '0');
    EXPECT_EQ(hello(*RemoteClient::make(), mac), failure(Kind::refused, RemoteFrame::notPaired));

    // Offline computer.
    link->stop();
    ASSERT_TRUE(runLoopUntil([&] { return !relay.events("mac-gone").empty(); }));
    EXPECT_EQ(hello(*RemoteClient::make(), mac), failure(Kind::closed, RemoteClient::macOffline));
}

TEST_F(ClientTest, ARelayThatClosesTheAttemptGivesItsText) {
    // A computer that can't answer (its key is unusable) leaves the phone waiting until
    // the relay closes the connection.
    PairingOffer made = offer();
    link->state.privateKey = Base64::encode(Bytes(31, 1));
    const std::pair<std::string, RemoteClient::Error> cases[] = {
        {"4503", failure(Kind::closed, RemoteClient::macGone)},
        {"1011", failure(Kind::closed, RemoteClient::macGone)},
        {"1000", failure(Kind::closed, std::string(RemoteClient::macUnreachable) +
                                           "The relay closed the connection (code 1000).")},
    };
    std::size_t connected = 0;
    for (const auto& [code, error] : cases) {
        Outcome outcome;
        auto phone = RemoteClient::make();
        phone->pair(made, "Ann's phone", outcome.paired());
        ++connected;
        ASSERT_TRUE(runLoopUntil([&] { return relay.events("phone-connect").size() == connected; }));
        relay.command("close-phone " + code);
        ASSERT_TRUE(outcome.wait()) << code;
        EXPECT_EQ(outcome.error, error) << code;
        EXPECT_FALSE(phone->isAdmitted());
    }
}

TEST_F(ClientTest, RequestsWaitForAdmissionAndKeepTheirOrder) {
    client->send(readRequest("1"));
    client->send(readRequest("2"));
    auto mac = pair(*client);
    client->send(readRequest("3"));
    ASSERT_TRUE(runLoopUntil([&] { return fileIDs().size() == 3; }));
    EXPECT_EQ(fileIDs(), (std::vector<std::string>{"1", "2", "3"}));

    // Closed by the phone: no close report; what it sends meanwhile goes after the next
    // admission.
    client->close();
    client->send(readRequest("4"));
    EXPECT_FALSE(hello(*client, mac));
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
    auto mac = pair(*client);
    EXPECT_FALSE(hello(*client, mac));
    // The first connection is closed, not left open beside the new one.
    ASSERT_TRUE(runLoopUntil([&] { return relay.events("phone-gone").size() == 1; }));
    EXPECT_EQ(relay.events("phone-gone")[0]["conn"], JSONValue("c1"));
    client->send(readRequest("after"));
    ASSERT_TRUE(runLoopUntil([&] { return fileIDs().size() == 1; }));
    EXPECT_TRUE(closes.empty());
}

TEST_F(ClientTest, AReplayedTextIsSkippedAndATamperedOneStopsTheRest) {
    pair(*client);
    relay.command("replay to-phone");
    client->send(readRequest("a"));
    client->send(readRequest("b"));
    ASSERT_TRUE(runLoopUntil([&] { return fileIDs().size() == 2; }));
    EXPECT_EQ(fileIDs(), (std::vector<std::string>{"a", "b"}));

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
