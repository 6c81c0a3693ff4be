#include <gtest/gtest.h>

#include "Remote/RelaySocket.h"
#include "Remote/RemotePeer.h"
#include "common/SurrogateEscapes.h"
#include "common/TestSupport.h"

using namespace lumbra;
using lumbra::test::zeros;

namespace {

// One peer with what it wrote and whether it asked for the close, and the phone's side of
// its session.
class PeerTest : public ::testing::Test {
protected:
    X25519Key macKey = X25519Key::generate();
    std::vector<std::string> written;
    int closes = 0;
    RemotePeer peer{"c1", macKey, "studio", [this](std::string text) {
                        written.push_back(std::move(text));
                        return true;
                    },
                    [this] { ++closes; }};
    E2ESession::Handshake handshake = E2ESession::Handshake::make(Base64::encode(macKey.publicKey()), X25519Key::generate());
    std::optional<E2ESession> phone;

    void shakeHands(RemotePeer& with) {
        with.receive(handshake.hello());
        ASSERT_EQ(written.size(), 1u);
        phone = handshake.finish(written.back());
        written.clear();
    }
    void shakeHands() { shakeHands(peer); }
    // Another peer writing to the same record, with the counts set back.
    std::unique_ptr<RemotePeer> freshPeer() {
        closes = 0;
        written.clear();
        return std::make_unique<RemotePeer>("c2", macKey, "studio",
                                            [this](std::string text) {
                                                written.push_back(std::move(text));
                                                return true;
                                            },
                                            [this] { ++closes; });
    }
    void receive(const RemoteFrame& frame) { peer.receive(frame.seal(*phone).value()); }
    // Shakes hands and is welcomed: the peer admitted, its requests kept in `requests`.
    void admit(std::vector<AgentRequest>& requests) {
        peer.authorize = [](const RemoteFrame&) { return RemoteFrame{RemoteFrame::Welcome{"studio", std::nullopt}}; };
        peer.onRequest = [&requests](const AgentRequest& request) { requests.push_back(request); };
        shakeHands();
        receive({RemoteFrame::Hello{"t"}});
        ASSERT_TRUE(peer.isAdmitted());
        written.clear();
    }
    // The frames the peer wrote since the handshake, opened by the phone.
    std::vector<RemoteFrame> frames() {
        std::vector<RemoteFrame> out;
        for (const auto& text : written) out.push_back(RemoteFrame::open(text, *phone).value());
        written.clear();
        return out;
    }
    static RemoteFrame refused(std::string_view reason) { return {RemoteFrame::Refused{std::string(reason)}}; }
    static AgentEvent workspaceEvent() { return AgentEvent{AgentEvent::Workspace{}}; }
};

}  // namespace

TEST_F(PeerTest, AnswersTheHandshakeInTheClear) {
    peer.receive(handshake.hello());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].substr(0, 6), R"({"e":")");
    EXPECT_NO_THROW(handshake.finish(written[0]));
    EXPECT_EQ(closes, 0);
}

TEST_F(PeerTest, ABadHandshakeClosesWithoutAnswer) {
    peer.receive(R"({"e2e":2,"e":"AAAA"})");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(peer.isDead());
    // Dead: a proper handshake now gets nothing either.
    peer.receive(handshake.hello());
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(closes, 1);
}

TEST_F(PeerTest, RefusalsAreSentThenTheConnectionCloses) {
    struct Case {
        std::function<RemoteFrame(const RemoteFrame&)> authorize;
        RemoteFrame first;
        RemoteFrame answer;
    };
    const Case cases[] = {
        {nullptr, {RemoteFrame::Hello{"lbt_x"}}, refused("Not ready.")},
        {[](const RemoteFrame&) { return refused("Say hello first."); },
         {RemoteFrame::Request{AgentRequest{AgentRequest::Workspace{}}}},
         refused("Say hello first.")},
    };
    for (const auto& c : cases) {
        auto made = freshPeer();
        RemotePeer& fresh = *made;
        fresh.authorize = c.authorize;
        shakeHands(fresh);
        fresh.receive(c.first.seal(*phone).value());
        EXPECT_EQ(frames(), std::vector<RemoteFrame>{c.answer});
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(fresh.isAdmitted());
        // A refused peer is dead: nothing more is handled or written.
        fresh.receive(RemoteFrame{RemoteFrame::Hello{"lbt_x"}}.seal(*phone).value());
        fresh.send(RemoteFrame{RemoteFrame::Refused{"late"}});
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(PeerTest, AWelcomeAdmitsAndOnlyThenEventsFlow) {
    std::vector<RemoteFrame> asked;
    std::vector<AgentRequest> requests;
    int admissions = 0;
    peer.authorize = [&](const RemoteFrame& frame) {
        asked.push_back(frame);
        return RemoteFrame{RemoteFrame::Welcome{"studio", std::nullopt}};
    };
    peer.onRequest = [&](const AgentRequest& request) { requests.push_back(request); };
    shakeHands();

    // Events before the welcome are dropped, not kept for later.
    peer.send(workspaceEvent());
    EXPECT_TRUE(written.empty());

    peer.onAdmitted = [&] {
        ++admissions;
        // The welcome is out and the peer admitted before anyone hears of it.
        EXPECT_EQ(written.size(), 1u);
        EXPECT_TRUE(peer.isAdmitted());
        peer.send(workspaceEvent());
    };
    receive({RemoteFrame::Hello{"lbt_x"}});
    EXPECT_EQ(admissions, 1);
    EXPECT_EQ(frames(), (std::vector<RemoteFrame>{{RemoteFrame::Welcome{"studio", std::nullopt}},
                                                  {RemoteFrame::Event{workspaceEvent()}}}));

    // Admitted: requests go on; a further hello or pair, or an event, is ignored.
    receive({RemoteFrame::Request{AgentRequest{AgentRequest::Library{}}}});
    receive({RemoteFrame::Hello{"lbt_y"}});
    receive({RemoteFrame::Pair{"s", "n"}});
    receive({RemoteFrame::Event{workspaceEvent()}});
    EXPECT_EQ(requests, std::vector<AgentRequest>{AgentRequest{AgentRequest::Library{}}});
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(closes, 0);
}

TEST_F(PeerTest, TextsThatDontOpenOrDecodeCloseTheConnection) {
    peer.authorize = [](const RemoteFrame&) { return RemoteFrame{RemoteFrame::Welcome{"studio", std::nullopt}}; };
    std::vector<std::function<std::string(E2ESession&)>> bad = {
        [](E2ESession& s) {
            std::string sealed = s.seal(R"({"hello":{"token":"t"}})");
            sealed[sealed.size() / 2] = sealed[sealed.size() / 2] == 'A' ? 'B' : 'A';
            return sealed;
        },
        [](E2ESession& s) { return s.seal(R"({"hello":{}})"); },
        [](E2ESession&) { return std::string("not sealed at all"); },
        // Legal JSON that would expand to more values than any request may hold.
        [](E2ESession& s) {
            return s.seal(R"({"hello":{"token":"t","padding":[)" + zeros(RemoteFrame::phoneValueLimit) + "]}}");
        },
    };
    for (bool admitted : {false, true}) {
        for (const auto& make : bad) {
            auto made = freshPeer();
            RemotePeer& fresh = *made;
            fresh.authorize = peer.authorize;
            shakeHands(fresh);
            if (admitted) {
                fresh.receive(RemoteFrame{RemoteFrame::Hello{"t"}}.seal(*phone).value());
                written.clear();
            }
            fresh.receive(make(*phone));
            EXPECT_TRUE(written.empty());
            EXPECT_EQ(closes, 1);
            EXPECT_TRUE(fresh.isDead());
            fresh.send(workspaceEvent());
            EXPECT_TRUE(written.empty()) << "a dead peer writes nothing";
        }
    }
}

TEST_F(PeerTest, AFrameIsReadWithinTheBoundsOfARequestOnTheAgentSocket) {
    // A library request padded to `values` JSON values in all, as the socket counts them.
    auto padded = [](std::size_t values) { return R"({"library":{"padding":[)" + zeros(values - 3) + "]}}"; };
    const std::string largest = padded(AgentRequest::valueLimit), tooMany = padded(AgentRequest::valueLimit + 1);
    ASSERT_NO_THROW(decodeLine<AgentRequest>(largest, socketCoding, AgentRequest::valueLimit));
    ASSERT_THROW(decodeLine<AgentRequest>(tooMany, socketCoding, AgentRequest::valueLimit), DecodingError);

    std::vector<AgentRequest> requests;
    ASSERT_NO_FATAL_FAILURE(admit(requests));
    // The largest request the socket takes comes through from a phone too.
    peer.receive(phone->seal(R"({"request":{"_0":)" + largest + "}}"));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(closes, 0);
    // One value more is malformed there and here: the connection closes, and nothing is
    // asked of the host.
    peer.receive(phone->seal(R"({"request":{"_0":)" + tooMany + "}}"));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(peer.isDead());
    EXPECT_TRUE(written.empty());
}

TEST_F(PeerTest, ATextLongerThanTheRelayCarriesForAPhoneClosesOnlyItsConnection) {
    std::vector<AgentRequest> requests;
    peer.authorize = [](const RemoteFrame&) { return RemoteFrame{RemoteFrame::Welcome{"studio", std::nullopt}}; };
    peer.onRequest = [&](const AgentRequest& request) { requests.push_back(request); };
    // A library request padded so that its sealed text is `length` characters long.
    auto request = [&](std::size_t length) {
        const std::string head = R"({"pad":")", tail = R"(","request":{"_0":{"library":{}}}})";
        return phone->seal(head + std::string(length / 4 * 3 - 16 - head.size() - tail.size(), 'x') + tail);
    };
    shakeHands();
    receive({RemoteFrame::Hello{"t"}});
    ASSERT_TRUE(peer.isAdmitted());
    written.clear();
    // At the bound it is read; the session then expects the next message of the phone.
    std::string longest = request(RelaySocket::maxMessageBytes);
    ASSERT_EQ(longest.size(), RelaySocket::maxMessageBytes);
    peer.receive(std::move(longest));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(closes, 0);
    // Four characters more, and it can't be read: nothing is asked of the host.
    std::string tooLong = request(RelaySocket::maxMessageBytes + 4);
    ASSERT_EQ(tooLong.size(), RelaySocket::maxMessageBytes + 4);
    peer.receive(std::move(tooLong));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(peer.isDead());

    // Nor is a handshake that long answered.
    auto fresh = freshPeer();
    fresh->receive(handshake.hello() + std::string(RelaySocket::maxMessageBytes, ' '));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(closes, 1);
}

// A phone's app writes its frames with JavaScript's JSON writer: a lone surrogate escape in
// a request reads as U+FFFD, and the rest of the frame comes through.
TEST_F(PeerTest, AFrameReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    std::vector<AgentRequest> requests;
    ASSERT_NO_FATAL_FAILURE(admit(requests));
    std::vector<AgentRequest> expected;
    for (const auto& c : test::surrogateCases()) {
        for (std::size_t i = 0; i < c.escaped.size(); ++i) {
            peer.receive(phone->seal(R"({"request":{"_0":{"send":{"chatID":"c-1","text":")" + c.escaped[i] + "\"}}}}"));
            expected.push_back(AgentRequest{AgentRequest::Send{"c-1", c.read[i]}});
            ASSERT_EQ(closes, 0) << c.what;
        }
    }
    EXPECT_EQ(requests, expected);
}
