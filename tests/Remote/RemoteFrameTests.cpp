/*
 * Checks the JSON form of remote frames, their sealing between the two ends of an encrypted
 * session, and the relay endpoints made from typed addresses. The sealing test runs a handshake
 * with fresh keys and then hands the sealed texts over itself, so it decides in which order the
 * receiving session sees them. A text opens only at its turn, which makes the order of those calls
 * part of the test.
 */
#include <gtest/gtest.h>

#include "Remote/RelayAddress.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteFrame.h"

using namespace lumbra;

namespace {

RemoteFrame request(RemoteCommand command) { return {RemoteFrame::Request{AgentRequest{AgentRequest::Remote{command}}}}; }

// A phone's and a computer's session of one handshake.
std::pair<E2ESession, E2ESession> sessions() {
    // The computer's key serves twice: its public half goes into the phone's handshake, the whole
    // key into respond. The hello must be answered before finish can make the phone's session from
    // that answer.
    auto mac = X25519Key::generate();
    auto handshake = E2ESession::Handshake::make(Base64::encode(mac.publicKey()), X25519Key::generate());
    auto response = E2ESession::respond(handshake.hello(), mac, X25519Key::generate());
    return {handshake.finish(response.answer), response.session};
}

}  // namespace

TEST(RemoteFrame, EveryCaseHasItsJSONForm) {
    RemoteStatus status{true, "wss://relay.example", true, {}, std::nullopt, std::nullopt};
    const std::vector<std::pair<RemoteFrame, std::string>> cases = {
        {{RemoteFrame::Pair{"abc", "Ann's phone"}}, R"({"pair":{"name":"Ann's phone","secret":"abc"}})"},
        {{RemoteFrame::Hello{"lbt_00"}}, R"({"hello":{"token":"lbt_00"}})"},
        {{RemoteFrame::Welcome{"studio", "lbt_11"}}, R"({"welcome":{"mac":"studio","token":"lbt_11"}})"},
        {{RemoteFrame::Welcome{"studio", std::nullopt}}, R"({"welcome":{"mac":"studio"}})"},
        {{RemoteFrame::Refused{"Say hello first."}}, R"({"refused":{"reason":"Say hello first."}})"},
        {request(RemoteCommand{RemoteCommand::Status{}}), R"({"request":{"_0":{"remote":{"_0":{"status":{}}}}}})"},
        {{RemoteFrame::Event{AgentEvent{AgentEvent::Remote{status}}}},
         R"({"event":{"_0":{"remote":{"_0":{"enabled":true,"linked":true,"phones":[],"relayURL":"wss:\/\/relay.example"}}}}})"},
    };
    // Written as on the agent socket, slashes escaped.
    for (const auto& [frame, text] : cases) {
        // The match is exact, so key order counts: a Pair is written with name before secret, and
        // a Welcome without a token has no token key rather than a null.
        EXPECT_EQ(encodeLine(frame), text);
        EXPECT_EQ(decodeLine<RemoteFrame>(text), frame) << text;
    }
}

TEST(RemoteFrame, DecodingFollowsTheCaseRules) {
    // A null token is no token; members naming no case are ignored.
    EXPECT_EQ(decodeLine<RemoteFrame>(R"({"welcome":{"mac":"m","token":null}})"),
              decodeLine<RemoteFrame>(R"({"welcome":{"mac":"m"}})"));
    EXPECT_EQ(decodeLine<RemoteFrame>(R"({"hello":{"token":"t"},"extra":{}})"), (RemoteFrame{RemoteFrame::Hello{"t"}}));

    // These fail for an absent member, a value of the wrong type, an inner request of no known
    // case, or a text that isn't an object or isn't JSON.
    for (const char* text : {R"({"pair":{"secret":"s"}})", R"({"hello":{}})", R"({"hello":{"token":1}})",
                             R"({"welcome":{"token":"t"}})", R"({"refused":{}})", R"({"request":{"_0":{"nothing":{}}}})",
                             R"({"event":{"_0":{"remote":{"_0":{}}}}})", R"({"request":{}})", R"({"hello":"t"})", "[]",
                             "not json"})
        EXPECT_THROW(decodeLine<RemoteFrame>(text), DecodingError) << text;

    // Two cases at once and no case at all give the same message, so its characters are compared
    // too.
    for (const char* text : {R"({"hello":{"token":"t"},"pair":{"secret":"s","name":"n"}})", "{}"}) {
        try {
            decodeLine<RemoteFrame>(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), invalidCaseCountMessage);
        }
    }
}

TEST(RemoteFrame, SealedFramesOpenOnceInOrder) {
    auto [phone, mac] = sessions();
    RemoteFrame hello{RemoteFrame::Hello{"lbt_1"}};
    RemoteFrame second = request(RemoteCommand{RemoteCommand::NewOffer{}});
    auto first = hello.seal(phone).value();
    auto next = second.seal(phone).value();
    EXPECT_EQ(phone.sent, 2u);

    // Out of order or twice: nothing, and the session stays where it was.
    bool opened = true;
    // The flag starts true, so false afterwards shows that open wrote it. This text opens further
    // down, once the first has been read.
    EXPECT_FALSE(RemoteFrame::open(next, mac, &opened));
    EXPECT_FALSE(opened);
    EXPECT_EQ(RemoteFrame::open(first, mac), hello);
    EXPECT_FALSE(RemoteFrame::open(first, mac));
    EXPECT_EQ(RemoteFrame::open(next, mac), second);
    EXPECT_EQ(mac.received, 2u);

    // A text that opens but holds no frame says so, and leaves the counter behind.
    auto junk = phone.seal(R"({"nothing":{}})");
    // The junk is the phone's third message, so phone.sent moves on to 3 while mac.received stays
    // at 2.
    EXPECT_FALSE(RemoteFrame::open(junk, mac, &opened));
    EXPECT_TRUE(opened);
    EXPECT_EQ(mac.received, 2u);
}

TEST(RelayAddress, EndpointsOfTypedAddresses) {
    struct Case {
        const char* typed;
        std::optional<std::string> daemon;
    };
    const Case cases[] = {
        {"  https://relay.example/base//\n", "wss://relay.example/base/v1/daemon"},
        {"wss://relay.example/", "wss://relay.example/v1/daemon"},
        {"HTTPS://relay.example", "HTTPS://relay.example/v1/daemon"},
        {"http://127.0.0.1:4000", "ws://127.0.0.1:4000/v1/daemon"},
        {"ws://localhost:4000/", "ws://localhost:4000/v1/daemon"},
        {"ws://[::1]:4000", "ws://[::1]:4000/v1/daemon"},
        // Secrets never travel in the clear to another computer.
        {"http://relay.example", std::nullopt},
        {"ws://relay.example", std::nullopt},
        {"WS://10.0.0.2", std::nullopt},
        {"HTTP://relay.example", std::nullopt},
        {"no address at all", std::nullopt},
        {"", std::nullopt},
    };
    // Blanks around the address and slashes at its end go, but a typed path stays: "/base//" with
    // "/v1/daemon" ends in "/base/v1/daemon". Unencrypted schemes pass only in the rows with a
    // loopback host.
    for (const auto& c : cases) EXPECT_EQ(RelayAddress::endpoint(c.typed, "/v1/daemon"), c.daemon) << c.typed;

    EXPECT_EQ(RemoteClient::relayConnectURL(" https://relay.example// ", "r_ab12"), "wss://relay.example/v1/connect/r_ab12");
    EXPECT_EQ(RemoteClient::relayConnectURL("ws://relay.example", "r_ab12"), std::nullopt);
    EXPECT_EQ(RemoteClient::Failure({RemoteClient::Failure::Kind::badAddress, {}}).description(),
              "That isn't a relay address.");
}
