#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "Remote/PairingOffer.h"
#include "Remote/RemoteClient.h"
#include "Support/UUID.h"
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

AgentRequest remote(RemoteCommand command) { return AgentRequest{AgentRequest::Remote{std::move(command)}}; }
AgentRequest enable(const std::string& address) { return remote({RemoteCommand::Enable{address}}); }

void idle(std::chrono::milliseconds time) { runLoopUntil([] { return false; }, time); }

// A host with Remote Control in an isolated data folder, a stand-in relay and a local
// client.
class HostRemote : public ::testing::Test {
protected:
    IsolatedHome home;
    StandInRelay relay;
    std::optional<ChatHost> host;
    std::unique_ptr<AgentTestClient> app;

    void SetUp() override { startHost(); }

    void startHost(bool withRelay = true) {
        app.reset();
        host.emplace();
        host->start(AgentSocket::path(), withRelay);
        app = std::make_unique<AgentTestClient>(host->path());
    }
    // The status that answers `request`.
    RemoteStatus ask(const AgentRequest& request) {
        std::size_t before = app->count<AgentEvent::Remote>();
        app->send(request);
        app->sync();
        auto all = app->all<AgentEvent::Remote>();
        EXPECT_GT(all.size(), before);
        return all.empty() ? RemoteStatus{} : all.back().status;
    }
    RemoteStatus linkUp() {
        ask(enable(relay.address()));
        EXPECT_TRUE(runLoopUntil([&] { return host->remoteStatus().linked; }));
        return host->remoteStatus();
    }
    // A phone paired through a fresh offer, and its record.
    PairedMac pairPhone(Phone& phone) {
        auto status = ask(remote({RemoteCommand::NewOffer{}}));
        auto offer = PairingOffer::parse(status.offer.value_or(""));
        EXPECT_TRUE(offer && relay.waitForAccess(offer->secret));
        auto outcome = phone.pair(offer.value_or(PairingOffer{}));
        EXPECT_TRUE(std::holds_alternative<PairedMac>(outcome));
        auto* mac = std::get_if<PairedMac>(&outcome);
        return mac ? *mac : PairedMac{};
    }
};

}  // namespace

TEST_F(HostRemote, WithoutALinkTheStatusIsThatOfAFreshState) {
    startHost(false);
    for (const auto& command : {RemoteCommand{RemoteCommand::Status{}}, RemoteCommand{RemoteCommand::NewOffer{}},
                                RemoteCommand{RemoteCommand::Enable{"wss://elsewhere.example"}}}) {
        auto status = ask(remote(command));
        EXPECT_EQ(status, (RemoteStatus{false, defaultRelayURL(), false, {}, std::nullopt, std::nullopt}));
    }
    EXPECT_FALSE(std::filesystem::exists(RemoteState::fileURL()));
}

TEST_F(HostRemote, EnablingLinksAndEveryLocalClientHears) {
    AgentTestClient other(host->path());
    auto status = ask(enable(relay.address()));
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.relayURL, relay.address());
    ASSERT_TRUE(other.waitFor<AgentEvent::Remote>());
    auto linked = [](const AgentTestClient& client) {
        auto all = client.all<AgentEvent::Remote>();
        return !all.empty() && all.back().status.linked;
    };
    ASSERT_TRUE(runLoopUntil([&] { return linked(*app) && linked(other); }));

    // Stored, owner-only.
    auto stored = RemoteState::load(RemoteState::fileURL());
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.relayURL, relay.address());
    struct stat info {};
    ASSERT_EQ(stat(RemoteState::fileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HostRemote, AnOfferShowsItsLinkUntilItExpires) {
    linkUp();
    auto status = ask(remote({RemoteCommand::NewOffer{}}));
    ASSERT_TRUE(status.offer);
    auto offer = PairingOffer::parse(*status.offer);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->macName, host->macName);
    EXPECT_EQ(offer->relayURL, relay.address());
    host->relay()->state.offerExpires = Date::now().adding(-1);
    EXPECT_FALSE(ask(remote({RemoteCommand::Status{}})).offer);
}

TEST_F(HostRemote, AProblemShowsOnlyWhileEnabled) {
    auto status = ask(enable("ws://relay.example"));
    EXPECT_EQ(status.problem, "That isn't a relay address.");
    EXPECT_FALSE(status.linked);
    status = ask(remote({RemoteCommand::Disable{}}));
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.problem);
}

TEST_F(HostRemote, ANewAddressMovesTheLinkAndTheSameOneKeepsIt) {
    linkUp();
    StandInRelay second;
    ask(enable(second.address()));
    ASSERT_TRUE(runLoopUntil([&] { return !relay.events("mac-gone").empty() && host->remoteStatus().linked; }));
    EXPECT_EQ(relay.events("mac-gone")[0]["code"], JSONValue(1001));
    EXPECT_EQ(second.fromMac("register").size(), 1u);

    // The same address again: the access list goes as an update, and the link stays.
    ask(enable(second.address()));
    ASSERT_TRUE(runLoopUntil([&] { return !second.fromMac("update").empty(); }));
    EXPECT_TRUE(host->remoteStatus().linked);
    EXPECT_EQ(second.fromMac("register").size(), 1u);
    EXPECT_EQ(second.fromMac("update").size(), 1u);
}

TEST_F(HostRemote, PhonesGetRepliesButNeverTheBroadcasts) {
    linkUp();
    Phone phone;
    pairPhone(phone);
    ASSERT_TRUE(phone.client->isAdmitted());

    // A phone's own request is answered; the statuses the app's commands spread are not
    // sent to it.
    phone.client->send(remote({RemoteCommand::Status{}}));
    ASSERT_TRUE(runLoopUntil([&] { return phone.events.size() == 1; }));
    auto reply = phone.events[0].as<AgentEvent::Remote>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status.phones.size(), 1u);
    ask(remote({RemoteCommand::NewOffer{}}));
    idle(100ms);
    EXPECT_EQ(phone.events.size(), 1u);
}

TEST_F(HostRemote, AnUnpairedPhoneKeepsItsConnectionButCantComeBack) {
    linkUp();
    Phone phone;
    PairedMac mac = pairPhone(phone);
    auto paired = host->remoteStatus().phones.at(0);
    auto status = ask(remote({RemoteCommand::Unpair{paired.id}}));
    EXPECT_TRUE(status.phones.empty());
    // The phone is still answered; the Mac's answer travels behind whatever it sent the
    // relay before, so the relay has the new access list by then.
    ASSERT_TRUE(phone.roundTrip());
    EXPECT_TRUE(relay.accessList().empty());

    EXPECT_EQ(Phone().hello(mac), failure(RemoteClient::Failure::Kind::refused, "This iPhone isn't paired with that Mac any more. Pair again."));
    // Unpairing an id nobody has still saves, pushes and reports.
    std::size_t updates = relay.fromMac("update").size();
    ask(remote({RemoteCommand::Unpair{"nobody"}}));
    ASSERT_TRUE(phone.roundTrip());
    EXPECT_EQ(relay.fromMac("update").size(), updates + 1);
}

TEST_F(HostRemote, APairedPhoneComesBackAfterARestart) {
    linkUp();
    Phone phone;
    PairedMac mac = pairPhone(phone);
    phone.client->close();
    startHost();
    ASSERT_TRUE(runLoopUntil([&] { return host->remoteStatus().linked; }));
    EXPECT_FALSE(Phone().hello(mac));
}

TEST_F(HostRemote, AnUnreadableStateIsKeptAsideBeforeItIsReplaced) {
    host.reset();
    app.reset();
    const std::string damaged = R"({"enabled": tru)";
    writeFile(RemoteState::fileURL(), damaged);
    startHost();
    auto status = linkUp();
    EXPECT_FALSE(status.problem);
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(RemoteState::fileURL().parent_path()))
        if (entry.path().filename().string().starts_with("remote.unreadable-")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::readFile(kept[0]), damaged);
    struct stat info {};
    ASSERT_EQ(stat(kept[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(RemoteState::load(RemoteState::fileURL()).enabled);
}

TEST_F(HostRemote, AFailedSaveIsShownAsTheProblem) {
    // Nothing can replace a folder standing where the file goes.
    std::filesystem::create_directories(RemoteState::fileURL());
    auto status = ask(enable(relay.address()));
    ASSERT_TRUE(status.problem);
    EXPECT_NE(status.problem->find("remote.json"), std::string::npos) << *status.problem;
    // The state in memory stays in force.
    ASSERT_TRUE(runLoopUntil([&] { return host->remoteStatus().linked; }));
    EXPECT_TRUE(host->remoteStatus().problem);
    std::filesystem::remove(RemoteState::fileURL());
    EXPECT_FALSE(ask(remote({RemoteCommand::NewOffer{}})).problem);
}

TEST_F(HostRemote, ARelayThatStopsReadingWhileAChatStreamsIsDroppedAndThePhoneCatchesUp) {
    // 64 MB in deltas of 4 KB: well over what the system's socket buffers take in.
    constexpr int deltas = 16'000;
    FakeClaude claude;
    installClaude(home.path(), FakeClaude::executable());
    claude.script("init\nwait \"type\":\"user\"\nreply Started.\nresult\nwait \"type\":\"user\"\nprint-repeat " +
                  std::to_string(deltas) +
                  R"( {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x1y)" +
                  std::string(4000, '.') + R"("}}})"
                  "\nreply All done.\nresult\n");
    std::filesystem::create_directories(home.path() / "shop");
    Project project = Project::make(UUID::random(), "shop", (home.path() / "shop").string(), Date::now());
    Chat chat = Chat::make(project.id, UUID::random().lowercase(), "Chat", Date::now());
    // Over a quarter of a megabyte waiting, a relay that takes nothing is gone at once.
    host->relay()->queueLimits.maxQueuedBytes = 256 << 10;
    host->relay()->queueLimits.stalledAfter = 0ms;
    host->relay()->retryUnit = 20ms;
    linkUp();
    Phone phone;
    PairedMac mac = pairPhone(phone);

    // The phone starts the chat; the app watches it too.
    app->send(AgentRequest{AgentRequest::Open{project, chat}});
    phone.client->send(AgentRequest{AgentRequest::Open{project, chat}});
    phone.client->send(AgentRequest{AgentRequest::Send{chat.id, "Go"}});
    ASSERT_TRUE(runLoopUntil([&] { return phone.saw("Started.") && app->count<AgentEvent::Snapshot>() > 0; }));

    // The relay stops reading while the app's next message streams.
    auto stall = relay.stall();
    app->send(AgentRequest{AgentRequest::Send{chat.id, "More"}});
    // What the app has read so far: the deltas, and whether the turn's end came.
    std::size_t scanned = 0, seen = 0;
    bool turnDone = false;
    auto appRead = [&] {
        for (; scanned < app->events.size(); ++scanned) {
            std::string line = encodeLine(app->events[scanned]);
            for (std::size_t at = 0; (at = line.find("x1y", at)) != std::string::npos; at += 3) ++seen;
            turnDone = turnDone || line.find("All done.") != std::string::npos;
        }
        return turnDone;
    };
    ASSERT_TRUE(runLoopUntil(appRead));
    // The link dropped the relay while the chat streamed (at the latest its last delta
    // did), and told the app.
    const std::string dropped = "Can't reach the relay: The relay stopped taking what was sent to it.";
    ASSERT_TRUE(runLoopUntil([&] { return !host->remoteStatus().linked; }, 10s))
        << "the link kept everything for a relay that took nothing";
    EXPECT_EQ(host->remoteStatus().problem, dropped);
    EXPECT_TRUE(runLoopUntil([&] {
        auto all = app->all<AgentEvent::Remote>();
        return !all.empty() && !all.back().status.linked && all.back().status.problem == dropped;
    }));

    // The app's stream went on whole, and nothing stays held for the dropped connection.
    EXPECT_EQ(seen, std::size_t(deltas));
    EXPECT_EQ(host->clientCount(), 1u);

    // The relay reads again: the link registers anew, the phone's old connection ends,
    // and after hello its snapshot holds the whole chat, its own message included.
    stall.resume();
    ASSERT_TRUE(runLoopUntil([&] { return host->remoteStatus().linked; }));
    ASSERT_TRUE(runLoopUntil([&] { return !phone.closes.empty(); }));
    Phone back;
    ASSERT_FALSE(back.hello(mac));
    back.client->send(AgentRequest{AgentRequest::Open{project, chat}});
    ASSERT_TRUE(runLoopUntil([&] { return !back.all<AgentEvent::Snapshot>().empty(); }));
    const auto snapshot = back.all<AgentEvent::Snapshot>().front();
    EXPECT_EQ(snapshot.log, host->runFor(chat.id)->log());
    EXPECT_NE(encodeLine(AgentEvent{snapshot}).find(R"("Go")"), std::string::npos);
    EXPECT_TRUE(back.saw("All done."));
    EXPECT_TRUE(runLoopUntil([&] { return host->channelLimits.budget->total() == 0; }));
}

TEST_F(HostRemote, APhoneFrameOfMoreValuesThanARequestMayHoldClosesOnlyItsConnection) {
    linkUp();
    Phone bob;
    pairPhone(bob);
    ASSERT_TRUE(bob.client->isAdmitted());
    // Ann pairs by hand, to seal what no client would send.
    auto offer = PairingOffer::parse(ask(remote({RemoteCommand::NewOffer{}})).offer.value_or(""));
    ASSERT_TRUE(offer && relay.waitForAccess(offer->secret));
    RawPhone ann(relay.address(), offer->relayID, offer->macKey, offer->secret);
    ASSERT_TRUE(ann.handshake());
    ann.send({RemoteFrame::Pair{offer->secret, "Ann's phone"}});
    auto welcome = ann.nextFrame();
    ASSERT_TRUE(welcome && welcome->as<RemoteFrame::Welcome>());

    // A request legal in every other way, but of more values than the agent socket takes.
    ann.sendText(ann.session->seal(R"({"request":{"_0":{"library":{"padding":[)" + zeros(AgentRequest::valueLimit) +
                                   "]}}}}"));
    auto answer = ann.nextFrame();
    ASSERT_FALSE(answer) << "the host answered it: " << encodeLine(*answer).substr(0, 200);
    EXPECT_TRUE(ann.waitForEnd());

    // The link and the other phone go on.
    EXPECT_TRUE(host->remoteStatus().linked);
    bob.client->send(remote({RemoteCommand::Status{}}));
    EXPECT_TRUE(runLoopUntil([&] { return !bob.events.empty(); }));
}
