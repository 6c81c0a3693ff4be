#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include <glib.h>

#include "Remote/PairingOffer.h"
#include "Remote/RelayLink.h"
#include "common/ProcStatus.h"
#include "common/RawPhone.h"
#include "common/StandInRelay.h"
#include "common/SurrogateEscapes.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// A relay link of a fresh state pointed at a stand-in relay, with what it saved and
// reported.
class LinkTest : public ::testing::Test {
protected:
    // Over TLS the relay's certificate is trusted for this test's connections only.
    explicit LinkTest(StandInRelay::Transport transport = StandInRelay::Transport::plain)
        : relay(transport),
          trust(RelaySocket::testAuthorityVariable, transport == StandInRelay::Transport::tls
                                                        ? std::optional(relay.certificateFile().string())
                                                        : std::nullopt) {}

    StandInRelay relay;
    ScopedEnv trust;
    std::vector<RemoteState> saved;
    std::vector<RemotePeer*> admitted, gone;
    int changes = 0;
    std::shared_ptr<RelayLink> link = makeLink(freshState());
    std::optional<RawPhone> ann;

    RemoteState freshState() const {
        RemoteState state;
        state.enabled = true;
        state.relayURL = relay.address();
        return state;
    }
    std::shared_ptr<RelayLink> makeLink(RemoteState state) {
        auto made = RelayLink::make(std::move(state), "studio", [this](const RemoteState& s) { saved.push_back(s); });
        made->retryUnit = 20ms;
        made->onPeer = [this](RemotePeer& peer) { admitted.push_back(&peer); };
        made->onPeerGone = [this](RemotePeer& peer) { gone.push_back(&peer); };
        made->onChange = [this] { ++changes; };
        return made;
    }
    bool linked() { return runLoopUntil([&] { return link->isLinked(); }); }
    RawPhone phone(const std::string& secret) {
        return RawPhone(relay.address(), link->state.relayID, link->state.macKey(), secret);
    }
    // Whether `raw` was welcomed as Ann's phone, pairing with `secret`.
    bool pair(RawPhone& raw, const std::string& secret) {
        if (!raw.handshake()) return false;
        raw.send({RemoteFrame::Pair{secret, "Ann's phone"}});
        auto answer = raw.nextFrame();
        return answer && answer->as<RemoteFrame::Welcome>();
    }
    // Registers, and pairs Ann's phone through a fresh offer: `ann`, admitted.
    void linkWithAnn() {
        link->start();
        ASSERT_TRUE(linked());
        std::string secret = offer();
        ann.emplace(relay.address(), link->state.relayID, link->state.macKey(), secret);
        ASSERT_TRUE(pair(*ann, secret));
        ASSERT_EQ(admitted.size(), 1u);
    }
    // A valid offer's secret, its digest on the relay's list.
    std::string offer() {
        auto made = link->state.newOffer("studio", Date::now());
        link->pushAccess();
        EXPECT_TRUE(relay.waitForAccess(made.secret));
        return made.secret;
    }
};

}  // namespace

TEST(RelayLinkSchedule, RetryDelaysGrowToThirtySeconds) {
    const std::pair<int, int> cases[] = {{1, 2}, {2, 4}, {3, 6}, {4, 8}, {14, 28}, {15, 30}, {16, 30}, {100, 30}};
    for (auto [attempts, seconds] : cases)
        EXPECT_EQ(RelayLink::retryDelay(attempts), std::chrono::seconds(seconds)) << attempts;
    EXPECT_EQ(RelayLink::retryDelay(3, 50ms), 150ms);
}

TEST_F(LinkTest, RegistersWithItsIdSecretAndAccessList) {
    link->start();
    ASSERT_TRUE(linked());
    EXPECT_FALSE(link->problem());
    EXPECT_GE(changes, 1);
    auto registers = relay.fromMac("register");
    ASSERT_EQ(registers.size(), 1u);
    EXPECT_EQ(registers[0],
              JSONValue::object({{"type", "register"},
                                 {"protocol", 1},
                                 {"id", link->state.relayID},
                                 {"secret", link->state.relaySecret},
                                 {"name", "studio"},
                                 {"version", "0.1.0"},
                                 {"localIps", JSONValue::Array{}},
                                 {"access", JSONValue::Array{}}}));
}

TEST_F(LinkTest, RelayRefusalsBecomeTheProblemAndTheLinkStays) {
    link->start();
    ASSERT_TRUE(linked());
    const std::pair<std::string, std::string> cases[] = {
        {"error Try later.", "The relay refused this computer: Try later."},
        {"error-code busy", "The relay refused this computer: busy"},
        {"error-none", "The relay refused this computer: unknown"},
    };
    for (const auto& [command, problem] : cases) {
        relay.command(command);
        ASSERT_TRUE(runLoopUntil([&] { return link->problem() == problem; })) << command;
        EXPECT_TRUE(link->isConnected());
    }
}

// A lone surrogate escape in a message from the relay reads as U+FFFD; the rest of the
// message is read as it stands.
TEST_F(LinkTest, ARelayMessageReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    link->start();
    ASSERT_TRUE(linked());
    std::vector<std::string> problems, expected;
    link->onChange = [&] { problems.push_back(link->problem().value_or("")); };
    const std::string refused = "The relay refused this computer: ";
    for (const auto& c : surrogateCases()) {
        for (std::size_t i = 0; i < c.escaped.size(); ++i) {
            relay.command(R"(to-mac {"type":"error","message":")" + c.escaped[i] + "\"}");
            expected.push_back(refused + c.read[i]);
        }
    }
    // Messages are handled in order: once the last is, every one before it was.
    relay.command("error last");
    expected.push_back(refused + "last");
    ASSERT_TRUE(runLoopUntil([&] { return !problems.empty() && problems.back() == expected.back(); }));
    EXPECT_EQ(problems, expected);
}

TEST_F(LinkTest, ARefusalStaysVisibleThroughTheRetries) {
    link->start();
    ASSERT_TRUE(linked());
    // Another computer claims the same relay id with another secret.
    RemoteState impostor = link->state;
    impostor.relaySecret = std::string(64, '0');
    auto other = makeLink(impostor);
    other->start();
    const std::string refusal = "The relay refused this computer: This relay id belongs to another computer.";
    ASSERT_TRUE(runLoopUntil([&] { return other->attempts() >= 2; }));
    EXPECT_EQ(other->problem(), refusal);
    EXPECT_FALSE(other->isLinked());
    other->stop();
}

TEST_F(LinkTest, AFailureAfterRegistrationIsShownOnceAndRetried) {
    link->start();
    ASSERT_TRUE(linked());
    // Dropped, and the next two connections refused: three failures in a row.
    relay.command("drop-mac 2");
    ASSERT_TRUE(runLoopUntil([&] { return !link->isLinked(); }));
    EXPECT_EQ(link->problem(), "Can't reach the relay: The relay closed the connection (code 1011).");
    ASSERT_TRUE(linked());
    EXPECT_FALSE(link->problem());
    EXPECT_EQ(link->attempts(), 0);

    // Each wait is one unit longer than the last.
    auto connects = relay.events("mac-connect");
    auto gone = relay.events("mac-gone");
    ASSERT_EQ(connects.size(), 4u);
    // The relay hears of the drop a little after the link does.
    double previous = *gone.at(0)["t"].number() - 5;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        double at = *connects.at(attempt)["t"].number();
        EXPECT_GE(at - previous, 20.0 * attempt) << "attempt " << attempt;
        previous = at;
    }
}

TEST_F(LinkTest, AnAddressThatIsNoRelayWaitsWithoutRetrying) {
    auto state = freshState();
    state.relayURL = "ws://relay.example";  // cleartext to another computer
    link = makeLink(state);
    link->start();
    EXPECT_EQ(link->problem(), "That isn't a relay address.");
    EXPECT_TRUE(link->isRunning());
    EXPECT_FALSE(link->isConnected());
    runLoopUntil([] { return false; }, 100ms);
    EXPECT_FALSE(link->isConnected());
    EXPECT_EQ(link->attempts(), 0);
}

TEST_F(LinkTest, StopClosesWithGoingAwayAndSaysNothingElse) {
    link->start();
    ASSERT_TRUE(linked());
    int before = changes;
    link->stop();
    EXPECT_FALSE(link->isLinked());
    EXPECT_EQ(changes, before + 1);
    ASSERT_TRUE(runLoopUntil([&] { return !relay.events("mac-gone").empty(); }));
    EXPECT_EQ(relay.events("mac-gone")[0]["code"], JSONValue(1001));
    EXPECT_EQ(relay.fromMac("register").size(), 1u);
    EXPECT_TRUE(relay.fromMac("update").empty());
}

TEST_F(LinkTest, StoppingDuringARetryWaitLeavesItStopped) {
    link->retryUnit = 100ms;
    link->start();
    ASSERT_TRUE(linked());
    relay.command("drop-mac");
    ASSERT_TRUE(runLoopUntil([&] { return !link->isLinked(); }));
    auto problem = link->problem();
    link->stop();
    runLoopUntil([] { return false; }, 300ms);
    EXPECT_FALSE(link->isConnected());
    EXPECT_EQ(link->problem(), problem);
    EXPECT_EQ(relay.events("mac-connect").size(), 1u);
}

TEST_F(LinkTest, PairingSavesPushesAndAdmits) {
    link->start();
    ASSERT_TRUE(linked());
    std::string secret = offer();

    // Two phones hold the same code; the first to ask pairs, the second is refused.
    auto first = phone(secret);
    auto second = phone(secret);
    ASSERT_TRUE(first.handshake());
    ASSERT_TRUE(second.handshake());
    first.send({RemoteFrame::Pair{secret, "Ann's phone"}});
    auto welcome = first.nextFrame();
    ASSERT_TRUE(welcome && welcome->as<RemoteFrame::Welcome>());
    EXPECT_EQ(welcome->as<RemoteFrame::Welcome>()->mac, "studio");
    std::string token = welcome->as<RemoteFrame::Welcome>()->token.value();
    ASSERT_EQ(admitted.size(), 1u);
    EXPECT_EQ(admitted[0]->phone->name, "Ann's phone");

    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].phones.size(), 1u);
    EXPECT_FALSE(saved[0].offerSecret);
    ASSERT_TRUE(runLoopUntil([&] { return relay.accessList() == std::vector<std::string>{saved[0].phones[0].accessHash}; }));

    second.send({RemoteFrame::Pair{secret, "Bob's phone"}});
    EXPECT_EQ(second.nextFrame(), (RemoteFrame{RemoteFrame::Refused{"This pairing code has expired or was used. Show a new one on the Mac."}}));
    EXPECT_TRUE(second.waitForEnd());
    EXPECT_EQ(saved.size(), 1u);

    // The token brings the phone back; a token the computer no longer knows is refused.
    auto back = phone(token);
    ASSERT_TRUE(back.handshake());
    back.send({RemoteFrame::Hello{token}});
    EXPECT_EQ(back.nextFrame(), (RemoteFrame{RemoteFrame::Welcome{"studio", std::nullopt}}));
    link->state.phones[0].tokenHash = std::string(64, '0');
    auto stale = phone(token);
    ASSERT_TRUE(stale.handshake());
    stale.send({RemoteFrame::Hello{token}});
    EXPECT_EQ(stale.nextFrame(), (RemoteFrame{RemoteFrame::Refused{"This iPhone isn't paired with this Mac any more."}}));
}

TEST_F(LinkTest, ASecondOpenForAConnectionEndsTheOldPeer) {
    ASSERT_NO_FATAL_FAILURE(linkWithAnn());

    // The relay says the connection opened again: the admitted peer is gone, and its
    // session never writes into the new connection.
    relay.command(R"(to-mac {"type":"open","conn":"c1"})");
    ASSERT_TRUE(runLoopUntil([&] { return gone.size() == 1; }));
    EXPECT_EQ(gone[0], admitted[0]);
    EXPECT_EQ(link->peerCount(), 1u);
    // Data for a connection the relay never opened is ignored.
    relay.command(R"(to-mac {"type":"data","conn":"c99","text":"hello"})");
    relay.command(R"(to-mac {"type":"close","conn":"c99"})");
    EXPECT_EQ(gone.size(), 1u);
    EXPECT_TRUE(link->isLinked());
}

TEST_F(LinkTest, WithoutAUsableKeyPhonesGetNoAnswer) {
    auto state = freshState();
    state.privateKey = Base64::encode(Bytes(31, 1));
    link = makeLink(state);
    link->start();
    ASSERT_TRUE(linked());
    // The phone trusts the key of a proper state; the link can't answer it at all.
    link->state.newOffer("studio", Date::now());
    link->pushAccess();
    RawPhone phone(relay.address(), link->state.relayID, Base64::encode(X25519Key::generate().publicKey()),
                   *link->state.offerSecret);
    EXPECT_FALSE(phone.handshake(300ms));
    EXPECT_EQ(link->peerCount(), 0u);
    EXPECT_TRUE(link->isLinked());
}

TEST_F(LinkTest, WhatWaitsForARelayIsBounded) {
    using Clock = QueueLimits::Clock;
    enum class Kind { behind, stalled, overBudget };
    struct Case {
        const char* name;
        Kind kind;
        const char* problem;  // none: the relay stays
    };
    const Case cases[] = {
        {"behind, within its time", Kind::behind, nullptr},
        {"nothing taken for the whole wait", Kind::stalled, "Can't reach the relay: The relay stopped taking what was sent to it."},
        {"over the budget of all queues", Kind::overBudget, "Can't reach the relay: Too much was waiting to be sent to the relay."},
    };
    const RemoteFrame big{RemoteFrame::Refused{std::string(32 << 10, 'x')}};
    auto check = [&](const Case& c) {
        auto now = std::make_shared<Clock::time_point>(Clock::now());
        link = makeLink(freshState());
        link->queueLimits.maxQueuedBytes = 256 << 10;
        link->queueLimits.clock = [now] { return *now; };
        if (c.kind == Kind::overBudget) {
            link->queueLimits.stalledAfter = std::chrono::hours(1);
            link->queueLimits.budget = std::make_shared<ChannelBudget>(std::size_t{4} << 20);
        }
        link->start();
        ASSERT_TRUE(linked());
        std::string secret = offer();
        auto ann = phone(secret);
        ASSERT_TRUE(pair(ann, secret));
        ASSERT_FALSE(admitted.empty());
        RemotePeer* peer = admitted.back();
        gone.clear();

        auto stall = relay.stall();
        // The system's buffers fill first; then the texts wait in the link's queue.
        int sent = 0;
        auto flood = [&](const std::function<bool()>& until) {
            for (; sent < 4000 && !until(); ++sent) {
                peer->send(big);
                g_main_context_iteration(nullptr, false);
            }
            return until();
        };
        if (c.kind != Kind::overBudget) {
            ASSERT_TRUE(flood([&] { return link->queuedBytes() > (256u << 10); }));
            // Over the bound, but the relay is still within its time: it stays.
            EXPECT_TRUE(link->isLinked());
            EXPECT_TRUE(gone.empty());
        }
        if (c.kind == Kind::behind) {
            // Once it reads again, everything that waited reaches the phone, in order.
            stall.resume();
            for (int i = 0; i < sent; ++i) ASSERT_EQ(ann.nextFrame(), big) << "frame " << i;
            EXPECT_EQ(link->queuedBytes(), 0u);
            EXPECT_TRUE(link->isLinked());
            EXPECT_TRUE(gone.empty());
            link->stop();
            return;
        }
        if (c.kind == Kind::stalled) {
            // Ten seconds pass before each further text: once the relay has taken nothing
            // for that long (the system's buffers may still take a little), it is gone.
            ASSERT_TRUE(flood([&] {
                *now += 10s;
                return !link->isLinked();
            })) << "the link kept everything for a relay that took nothing";
        } else {
            // Dropped once the budget is full, however recently the relay took bytes, and
            // what waited is given back.
            ASSERT_TRUE(flood([&] { return !link->isLinked(); })) << "the link kept everything for a relay that took nothing";
            EXPECT_EQ(link->queueLimits.budget->total(), 0u);
        }
        EXPECT_TRUE(runLoopUntil([&] { return !link->isLinked(); }));
        EXPECT_EQ(link->problem(), c.problem);
        EXPECT_EQ(gone, std::vector<RemotePeer*>{peer});

        // Once the relay reads again the link registers anew, and the phone's old
        // connection ends with the old link.
        stall.resume();
        EXPECT_TRUE(linked());
        EXPECT_TRUE(ann.waitForEnd());
        link->stop();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// Over TLS a write takes one record of a text, however much room the socket has, and the
// library keeps the rest.
class LinkOverTransport : public LinkTest, public ::testing::WithParamInterface<StandInRelay::Transport> {
protected:
    LinkOverTransport() : LinkTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Transports, LinkOverTransport,
                         ::testing::Values(StandInRelay::Transport::plain, StandInRelay::Transport::tls),
                         [](const auto& info) { return info.param == StandInRelay::Transport::tls ? "TLS" : "plain"; });

TEST_P(LinkOverTransport, ALongTextTheRelayHasNotReadCountsAgainstTheBounds) {
    link->queueLimits.budget = std::make_shared<ChannelBudget>(std::size_t{1} << 30);
    ASSERT_NO_FATAL_FAILURE(linkWithAnn());
    RemotePeer* peer = admitted[0];
    // Far more than the system's buffers take: most of it stays in this process.
    const RemoteFrame longFrame{RemoteFrame::Refused{std::string(16 << 20, 'x')}};
    const RemoteFrame after{RemoteFrame::Refused{"after"}};

    auto stall = relay.stall();
    peer->send(longFrame);
    g_main_context_iteration(nullptr, false);
    EXPECT_GE(link->queuedBytes(), std::size_t{16} << 20);
    EXPECT_GE(link->queueLimits.budget->total(), std::size_t{16} << 20);
    // What comes next waits behind it, counted too.
    const std::size_t withLong = link->queuedBytes();
    peer->send(after);
    EXPECT_GT(link->queuedBytes(), withLong);

    stall.resume();
    EXPECT_EQ(ann->nextFrame(), longFrame);
    EXPECT_EQ(ann->nextFrame(), after);
    EXPECT_TRUE(runLoopUntil([&] { return link->queuedBytes() == 0; }));
    EXPECT_EQ(link->queueLimits.budget->total(), 0u);
    EXPECT_TRUE(link->isLinked());
}

TEST_F(LinkTest, ARelayMessageOfMoreValuesThanARequestMayHoldIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(linkWithAnn());

    // A "close" of Ann's connection whose bytes are few (200 KB) but whose values are more
    // than a request on the agent socket may hold: ignored like a message that isn't JSON.
    relay.command(R"(to-mac {"type":"close","conn":"c1","pad":[)" + zeros(AgentRequest::valueLimit) + "]}");
    // Messages are handled in order: once this one is, the one before it was.
    relay.command("error after the padding");
    ASSERT_TRUE(runLoopUntil([&] { return link->problem() == "The relay refused this computer: after the padding"; }));
    ASSERT_TRUE(gone.empty()) << "the message was read";
    EXPECT_TRUE(link->isConnected());
    // Ann's connection goes on.
    admitted[0]->send(RemoteFrame{RemoteFrame::Refused{"still here"}});
    EXPECT_EQ(ann->nextFrame(), (RemoteFrame{RemoteFrame::Refused{"still here"}}));

    // The same message within the bound is read.
    relay.command(R"(to-mac {"type":"close","conn":"c1","pad":[0,0,0]})");
    EXPECT_TRUE(runLoopUntil([&] { return gone.size() == 1; }));
}

TEST_F(LinkTest, AHugeRelayMessageOfSmallValuesCostsLittleBeyondItsBytes) {
    // 4 million values in 8 MB: read whole, they took hundreds of megabytes.
    const std::string message = R"({"type":"close","conn":"c1","pad":[)" + zeros(4'000'000) + "]}";
    // The peak starts again from what the process holds now, the message included.
    writeFile("/proc/self/clear_refs", "5");
    const long before = procStatus(getpid(), "VmHWM");
    link->receive(message);
    const long grownKB = procStatus(getpid(), "VmHWM") - before;
    EXPECT_LT(grownKB, 100 * 1024) << "the peak grew by " << grownKB / 1024 << " MB for a message of "
                                   << message.size() / (1 << 20) << " MB";
}

// A text for one phone whose "data" message is past what the relay takes from a computer
// would make the relay close the link, and every phone with it: it is not sent, and only
// that phone's connection ends.
TEST_F(LinkTest, ATextForOnePhonePastTheRelaysBoundCostsOnlyThatPhone) {
    ASSERT_NO_FATAL_FAILURE(linkWithAnn());
    std::string secret = offer();
    RawPhone bob = phone(secret);
    ASSERT_TRUE(pair(bob, secret));
    ASSERT_EQ(admitted.size(), 2u);
    RemotePeer* annPeer = admitted[0];
    RemotePeer* bobPeer = admitted[1];

    // Sealed, the text alone is within what a phone takes; its message around it is not.
    const RemoteFrame tooLong{RemoteFrame::Refused{std::string(RelaySocket::maxMessageBytes / 4 * 3 - 64, 'x')}};
    E2ESession copy = *ann->session;
    const std::size_t sealedSize = tooLong.seal(copy).value().size();
    ASSERT_LE(sealedSize, RelaySocket::maxMessageBytes);
    ASSERT_GT(sealedSize + 40, RelaySocket::maxMessageBytes);

    annPeer->send(tooLong);
    EXPECT_TRUE(annPeer->isDead());
    // Ann's connection ends alone: a link that ended would end both at once.
    ASSERT_TRUE(runLoopUntil([&] { return !gone.empty(); }));
    ASSERT_EQ(gone, std::vector<RemotePeer*>{annPeer});
    EXPECT_TRUE(ann->waitForEnd());

    // Bob's connection and the link go on.
    const RemoteFrame after{RemoteFrame::Refused{"after"}};
    bobPeer->send(after);
    EXPECT_EQ(bob.nextFrame(), after);
    EXPECT_FALSE(bob.end());
    EXPECT_TRUE(link->isLinked());
    EXPECT_EQ(relay.fromMac("register").size(), 1u);
}

// A phone's text is read straight from a plain "data" message, and by the generic reading
// from any other: either way the peer gets the same text, and a message either can't take
// is ignored.
TEST_F(LinkTest, APhonesTextReachesItsPeerHoweverTheRelayWritesItsMessage) {
    ASSERT_NO_FATAL_FAILURE(linkWithAnn());
    std::vector<AgentRequest> requests;
    admitted[0]->onRequest = [&](const AgentRequest& request) { requests.push_back(request); };
    const RemoteFrame library{RemoteFrame::Request{AgentRequest{AgentRequest::Library{}}}};
    // The message around a sealed text, which is Base64 and holds no escapes of its own.
    using Message = std::function<std::string(const std::string& sealed)>;
    struct Case {
        const char* name;
        Message message;
        bool read;
    };
    auto escapedFirst = [](const std::string& sealed) {
        return "\\u00" + std::string(1, "0123456789abcdef"[sealed[0] >> 4]) + "0123456789abcdef"[sealed[0] & 15] +
               sealed.substr(1);
    };
    const Case cases[] = {
        {"plain", [](auto& s) { return R"({"type":"data","conn":"c1","text":")" + s + R"("})"; }, true},
        {"keys in another order, spaced", [](auto& s) { return R"( { "text" : ")" + s + R"(", "conn":"c1","type":"data"} )"; }, true},
        {"an escape in the text", [&](auto& s) { return R"({"type":"data","conn":"c1","text":")" + escapedFirst(s) + R"("})"; }, true},
        {"another member", [](auto& s) { return R"({"type":"data","conn":"c1","text":")" + s + R"(","hop":[1,{}]})"; }, true},
        {"the text twice, the last counts", [](auto& s) { return R"({"type":"data","conn":"c1","text":"x","text":")" + s + R"("})"; }, true},
        {"an escaped connection id", [](auto& s) { return R"({"type":"data","conn":"\u00631","text":")" + s + R"("})"; }, true},
        {"no text", [](auto&) { return std::string(R"({"type":"data","conn":"c1"})"); }, false},
        {"a text that is no string", [](auto&) { return std::string(R"({"type":"data","conn":"c1","text":7})"); }, false},
        {"another type", [](auto& s) { return R"({"type":"Data","conn":"c1","text":")" + s + R"("})"; }, false},
        {"something after the message", [](auto& s) { return R"({"type":"data","conn":"c1","text":")" + s + R"("} x)"; }, false},
        {"an unknown connection", [](auto& s) { return R"({"type":"data","conn":"c7","text":")" + s + R"("})"; }, false},
        {"a string", [](auto& s) { return R"(")" + s + R"(")"; }, false},
        {"an array around it", [](auto& s) { return R"([{"type":"data","conn":"c1","text":")" + s + R"("}])"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        // A text that is not read leaves the session where it was.
        E2ESession session = *ann->session;
        std::string sealed = library.seal(session).value();
        relay.command("to-mac " + c.message(sealed));
        // Messages are handled in order: once this one is, the one before it was.
        relay.command(std::string("error after ") + c.name);
        ASSERT_TRUE(runLoopUntil([&] { return link->problem() == std::string("The relay refused this computer: after ") + c.name; }));
        if (c.read) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0], (AgentRequest{AgentRequest::Library{}}));
            ann->session = session;
        } else {
            EXPECT_TRUE(requests.empty());
        }
        ASSERT_FALSE(admitted[0]->isDead());
    }
}

// A long text in a "data" message is opened where it stands in the message the socket
// handed over: handling it costs next to nothing beyond the message.
TEST_F(LinkTest, ALongPhoneTextCostsNoCopyOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator holds freed memory back and pads every block, so the peak "
                    "tells nothing of copies";
#endif
    ASSERT_NO_FATAL_FAILURE(linkWithAnn());
    // Base64, as a sealed text is, but no sealed frame: Ann's connection ends for it.
    const std::string head = R"({"type":"data","conn":"c1","text":")", tail = R"("})";
    const std::size_t size = std::size_t{48} << 20;
    GByteArray* bytes = g_byte_array_sized_new(static_cast<guint>(head.size() + size + tail.size() + RelaySocket::Text::padding));
    g_byte_array_append(bytes, reinterpret_cast<const guint8*>(head.data()), static_cast<guint>(head.size()));
    g_byte_array_set_size(bytes, static_cast<guint>(head.size() + size));
    std::memset(bytes->data + head.size(), 'A', size);
    g_byte_array_append(bytes, reinterpret_cast<const guint8*>(tail.data()), static_cast<guint>(tail.size()));
    const std::size_t messageSize = bytes->len;
    g_byte_array_set_size(bytes, static_cast<guint>(messageSize + RelaySocket::Text::padding));
    std::memset(bytes->data + messageSize, 0, RelaySocket::Text::padding);
    RelaySocket::Text message(bytes, messageSize);

    // The peak starts again from what the process holds now, the message included.
    writeFile("/proc/self/clear_refs", "5");
    const long before = procStatus(getpid(), "VmHWM");
    link->receive(std::move(message));
    const long grownKB = procStatus(getpid(), "VmHWM") - before;
    EXPECT_LT(grownKB, 8 * 1024) << "the peak grew by " << grownKB / 1024 << " MB for a text of " << (size >> 20) << " MB";
    EXPECT_TRUE(admitted[0]->isDead());
    EXPECT_TRUE(ann->waitForEnd());
}
