/*
 * Sends random and mutated texts to the frame decoder, to a chat host through phone connections,
 * and to the host's relay link, and checks that the host still serves its clients afterwards. The
 * mutated texts start from valid ones. The phone test needs its steps in order: link the host,
 * pair a phone, then reuse its token for each connection. Every round there ends with a marker
 * request, so one text is dealt with before the next is sent.
 */
#include <gtest/gtest.h>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "Remote/PairingOffer.h"
#include "Remote/RemoteClient.h"
#include "common/AgentTestClient.h"
#include "common/Mutator.h"
#include "common/RawPhone.h"
#include "common/StandInRelay.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

RemoteFrame frame(AgentRequest request) { return {RemoteFrame::Request{std::move(request)}}; }

// Frames of every case, requests of every kind a phone may send without starting Claude
// Code or moving the relay link.
std::vector<std::string> seeds() {
    // The ids are random, so the corpus differs from run to run. Requests about a chat share its
    // ID with the Open request, so they can name a chat that an earlier text opened.
    auto project = Project::make(UUID::random(), "shop", "/tmp/lumbra-fuzz-shop", Date::now());
    auto chat = Chat::make(project.id, UUID::random().lowercase(), "Chat", Date::now());
    BrowserResult result;
    result.text = "ok";
    std::vector<RemoteFrame> frames = {
        {RemoteFrame::Pair{"secret", "name"}},
        {RemoteFrame::Hello{"lbt_00"}},
        {RemoteFrame::Welcome{"studio", "lbt_00"}},
        {RemoteFrame::Refused{"no"}},
        {RemoteFrame::Event{AgentEvent{AgentEvent::Library{}}}},
        frame({AgentRequest::Workspace{}}),
        frame({AgentRequest::Library{}}),
        frame({AgentRequest::ReadFile{"r1", "/etc/passwd"}}),
        frame({AgentRequest::WritePlan{"/tmp/x.md", "# plan"}}),
        frame({AgentRequest::Remote{{RemoteCommand::Status{}}}}),
        frame({AgentRequest::Remote{{RemoteCommand::NewOffer{}}}}),
        frame({AgentRequest::Remote{{RemoteCommand::Unpair{"nobody"}}}}),
        frame({AgentRequest::Open{project, chat}}),
        frame({AgentRequest::Stop{chat.id}}),
        frame({AgentRequest::SetPlanMode{chat.id, true}}),
        frame({AgentRequest::Answer{chat.id, "perm-1", ClaudePermissionDecision::allow()}}),
        frame({AgentRequest::Close{chat.id}}),
        frame({AgentRequest::Browser{"b1", project.path, BrowserCommand{BrowserCommand::Screenshot{}}}}),
        frame({AgentRequest::BrowserResult{"b1", result}}),
    };
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(encodeLine(f));
    return out;
}

// What must hold for any text: no crash (the sanitizers watch), and a frame that
// decodes survives its JSON form.
void checkDecoding(std::string_view text) {
    std::optional<RemoteFrame> frame;
    try {
        frame = decodeLine<RemoteFrame>(text);
    } catch (const DecodingError&) {
        // Refusing a damaged text is a valid outcome; an exception of another kind would escape
        // and fail the test.
        return;
    }
    // The written text may differ from the input, since ignored members are gone and a null token
    // is left out. So the frames are compared, not the texts.
    std::string written = encodeLine(*frame);
    ASSERT_EQ(decodeLine<RemoteFrame>(written), *frame) << written;
}

}  // namespace

TEST(RemoteFuzz, FrameDecodingOfRandomAndMutatedText) {
    auto corpus = seeds();
    Mutator mutator(20260216);
    for (const auto& seed : corpus) checkDecoding(seed);
    for (int round = 0; round < 20000; ++round) {
        std::string input = round % 10 == 0 ? mutator.randomBytes() : mutator.mutate(corpus[mutator.below(corpus.size())]);
        checkDecoding(input);
        // A failed ASSERT returns only from checkDecoding, so the loop has to look for it. The
        // input is printed in escaped form because it may hold any bytes, and in full because the
        // random ids keep a round number from being enough to repeat it.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "round " << round << " input: " << testing::PrintToString(input);
            return;
        }
    }
}

// An agent's chat host linked to a stand-in relay, and phones that send it random,
// mutated and out-of-order texts, admitted or not. Afterwards the host still serves its
// local clients and a well-behaved phone.
TEST(RemoteFuzz, PeersSurviveWhateverPhonesSend) {
    IsolatedHome home;
    StandInRelay relay;
    ChatHost host;
    host.start(AgentSocket::path(), true);
    AgentTestClient app(host.path());
    app.send(AgentRequest{AgentRequest::Remote{{RemoteCommand::Enable{relay.address()}}}});
    ASSERT_TRUE(runLoopUntil([&] { return host.remoteStatus().linked; }));

    // One paired phone whose token the fuzzing phones present.
    host.remote({RemoteCommand::NewOffer{}});
    auto offer = PairingOffer::parse(host.remoteStatus().offer.value_or(""));
    // The relay has to know the new offer before a phone uses it, so pairing waits for that access
    // to arrive.
    ASSERT_TRUE(offer && relay.waitForAccess(offer->secret));
    auto pairing = RemoteClient::make();
    std::optional<PairedMac> mac;
    pairing->pair(*offer, "fuzzer", [&](RemoteClient::Paired result) {
        if (auto* made = std::get_if<PairedMac>(&result)) mac = *made;
    });
    ASSERT_TRUE(runLoopUntil([&] { return mac.has_value(); }));
    pairing->close();

    auto corpus = seeds();
    Mutator mutator(20260217);
    std::unique_ptr<RawPhone> phone;
    int connections = 0, answered = 0;
    for (int round = 0; round < 600; ++round) {
        // A connection is kept across rounds until it closes, so texts also meet a session that
        // already has a history. A new one needs its own handshake.
        if (!phone || !phone->isOpen()) {
            phone = std::make_unique<RawPhone>(relay.address(), mac->relayID, mac->macKey, mac->token);
            ++connections;
            ASSERT_TRUE(phone->handshake()) << "round " << round;
            // Most phones say hello first; some start with anything at all.
            if (mutator.below(4) != 0) {
                // Three of four draws come here. The welcome is read at once, so the wait at the
                // end of the round meets only later answers.
                phone->send({RemoteFrame::Hello{mac->token}});
                auto welcome = phone->nextFrame();
                ASSERT_TRUE(welcome && welcome->as<RemoteFrame::Welcome>()) << "round " << round;
            }
        }
        std::string text = mutator.mutate(corpus[mutator.below(corpus.size())]);
        // Draws 0 to 2 take the odd paths; 3 to 7 send the mutated text properly sealed, so that
        // it gets as far as frame decoding.
        switch (mutator.below(8)) {
            case 0: phone->sendText(mutator.randomBytes()); break;           // not sealed at all
            case 1: phone->sendText(text); break;                            // clear JSON
            case 2:  // a text lost on the way
                // The first sealed text is thrown away but still counts. After five messages, the
                // sixth is lost and the seventh arrives in its place, which the host's session
                // can't open.
                phone->session->seal(text);
                phone->sendText(phone->session->seal(text));
                break;
            default: phone->sendText(phone->session->seal(text)); break;
        }
        // A request that is answered, or the end of the connection, tells that the text
        // was handled.
        phone->send(frame({AgentRequest::ReadFile{"sync", "/nowhere"}}));
        runLoopUntil([&] {
            // With no waiting time, this takes what has already arrived and goes back to the run
            // loop. Unwanted texts are opened as well, because the session opens them only in
            // order and a skipped one would block those after it.
            while (auto next = phone->nextText(0ms)) {
                auto opened = RemoteFrame::open(*next, *phone->session);
                auto* event = opened ? opened->as<RemoteFrame::Event>() : nullptr;
                if (event && event->event.as<AgentEvent::File>() && event->event.as<AgentEvent::File>()->id == "sync") {
                    ++answered;
                    return true;
                }
            }
            return !phone->isOpen();
        });
    }
    // Both counts guard against an empty success: a run that hardly reconnected, or was hardly
    // ever answered, would have tried little.
    EXPECT_GT(connections, 10);
    EXPECT_GT(answered, 10);

    // Still serving: the app's requests, and a phone that behaves.
    app.sync();
    EXPECT_TRUE(app.isReady());
    EXPECT_TRUE(host.remoteStatus().linked);
    auto good = RemoteClient::make();
    std::vector<AgentEvent> events;
    good->onEvent = [&](const AgentEvent& event) { events.push_back(event); };
    bool admitted = false;
    good->hello(*mac, [&](std::optional<RemoteClient::Error> error) { admitted = !error; });
    ASSERT_TRUE(runLoopUntil([&] { return admitted; }));
    good->send(AgentRequest{AgentRequest::Library{}});
    EXPECT_TRUE(runLoopUntil([&] { return !events.empty(); }));
}

TEST(RemoteFuzz, TheLinkSurvivesWhateverTheRelaySends) {
    IsolatedHome home;
    StandInRelay relay;
    ChatHost host;
    host.start(AgentSocket::path(), true);
    host.remote({RemoteCommand::Enable{relay.address()}});
    ASSERT_TRUE(runLoopUntil([&] { return host.remoteStatus().linked; }));
    const std::vector<std::string> corpus = {
        R"({"type":"registered"})",
        R"({"type":"error","message":"m","code":"c"})",
        R"({"type":"open","conn":"c1"})",
        R"({"type":"data","conn":"c1","text":"{\"e2e\":1,\"e\":\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"}"})",
        R"({"type":"data","conn":"c1","text":"AAAAAAAAAAAAAAAAAAAAAA=="})",
        R"({"type":"close","conn":"c1"})",
    };
    Mutator mutator(20260218);
    // The texts go straight into the link's receive, past the socket, so no waiting is needed
    // between rounds.
    for (int round = 0; round < 20000; ++round)
        host.relay()->receive(round % 10 == 0 ? mutator.randomBytes() : mutator.mutate(corpus[mutator.below(corpus.size())]));
    // An error text is among the seeds, so the link may be in another state by now. A valid
    // registration must still be understood and leave it linked.
    host.relay()->receive(R"({"type":"registered"})");
    EXPECT_TRUE(host.remoteStatus().linked);
    AgentTestClient app(host.path());
    app.sync();
    EXPECT_TRUE(app.isReady());
}
