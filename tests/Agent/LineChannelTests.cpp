#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

#include <giomm/init.h>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/AgentSocket.h"
#include "Agent/LineChannel.h"
#include "Support/WriteBatch.h"
#include "common/RawSocket.h"
#include "common/SurrogateEscapes.h"
#include "common/TestListener.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

// A small message of our own, to test the channel apart from the agent protocol.
struct Note {
    std::string text;
    friend bool operator==(const Note&, const Note&) = default;
};

template <>
struct lumbra::Codec<Note> {
    static JSONValue encode(const Note& note, const CodingStyle& style) {
        ObjectWriter payload(style);
        return encodeCase("note", payload.set("text", note.text));
    }
    static Note decode(const JSONValue& json, const CodingStyle& style) {
        return Note{readCase(json, {"note"}, style).payload.get<std::string>("text")};
    }
};

namespace {

using Channel = LineChannel<Note, Note>;

std::string noteLine(const std::string& text) { return encodeLine(Note{text}) + "\n"; }

// Dispatches everything that is ready until the loop stays quiet.
void settle() {
    for (int quiet = 0; quiet < 5;) quiet = g_main_context_iteration(nullptr, FALSE) ? 0 : quiet + 1;
}

// The other end of a channel as plain blocking socket calls, so tests control exactly
// which bytes arrive and when.
class RawPeer {
public:
    // A client connected to `path`.
    explicit RawPeer(const std::filesystem::path& path) : fd_(connectUnix(path)) { EXPECT_GE(fd_, 0); }
    // The accepted end of a connection.
    explicit RawPeer(Glib::RefPtr<Gio::SocketConnection> connection)
        : connection_(std::move(connection)), fd_(dup(connection_->get_socket()->get_fd())) {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    ~RawPeer() { closeBoth(); }

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;  // the channel closed its end
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Reads until `count` lines arrived or the stream ended.
    std::vector<std::string> readLines(std::size_t count) {
        std::vector<std::string> lines;
        std::string buffer;
        char chunk[65536];
        while (lines.size() < count) {
            ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
                lines.push_back(buffer.substr(0, end));
                buffer.erase(0, end + 1);
            }
        }
        return lines;
    }
    // What one read gives, at most `most` bytes.
    std::size_t readSome(std::size_t most) {
        std::string buffer(most, '\0');
        ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Whether bytes wait to be read, without waiting for any.
    bool hasBytes() {
        pollfd entry{fd_, POLLIN, 0};
        return poll(&entry, 1, 0) == 1;
    }
    bool seesEndOfStream() {
        char byte;
        return recv(fd_, &byte, 1, 0) == 0;
    }
    void closeBoth() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (connection_) connection_->close();
        connection_.reset();
    }

private:
    Glib::RefPtr<Gio::SocketConnection> connection_;
    int fd_;
};

// What a channel told its owner, in order: message texts, "|" after the last message of
// each main-loop callback, "ready" and "close".
struct Record {
    std::vector<std::string> events;
    int readies = 0;
    int closes = 0;
    bool markPending = false;

    std::string text() const {
        std::string out;
        for (const auto& event : events) out += (out.empty() ? "" : " ") + event;
        return out;
    }
    void attach(Channel& channel) {
        channel.setOnReady([this] { ++readies; });
        channel.setOnClose([this] {
            ++closes;
            events.push_back("close");
        });
        channel.setOnMessage([this](Note note) {
            events.push_back(note.text);
            if (markPending) return;
            // Runs before any further read completes, so it marks where a callback ended.
            markPending = true;
            g_idle_add_full(
                G_PRIORITY_HIGH,
                [](gpointer data) -> gboolean {
                    auto* record = static_cast<Record*>(data);
                    record->events.push_back("|");
                    record->markPending = false;
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
        });
    }
};

// A client channel connected to a listener, with its raw server end.
struct ClientFixture {
    IsolatedHome home;
    TestListener listener;
    std::unique_ptr<Channel> channel = Channel::connect(listener.path());
    Record record;
    std::unique_ptr<RawPeer> peer;

    ClientFixture() {
        record.attach(*channel);
        channel->start();
        peer = std::make_unique<RawPeer>(listener.next());
        EXPECT_TRUE(runLoopUntil([&] { return record.readies == 1; }));
    }
};

// A server channel made from an accepted connection, with its raw client.
struct ServerSide {
    std::unique_ptr<RawPeer> peer;
    std::unique_ptr<Channel> channel;
    Record record;

    ServerSide(TestListener& listener, Channel::Limits limits = {}) {
        peer = std::make_unique<RawPeer>(listener.path());
        channel = std::make_unique<Channel>(listener.next(), limits);
        record.attach(*channel);
        channel->start();
        EXPECT_TRUE(runLoopUntil([&] { return record.readies == 1; }));
    }
};

}  // namespace

TEST(LineChannel, FramingTable) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // each written and consumed before the next
        bool peerCloses;
        const char* expected;
    };
    const std::string a = noteLine("A"), b = noteLine("B");
    const std::vector<Case> cases = {
        {"two lines in one read", {a + b}, false, "A B |"},
        {"a line split across reads", {a.substr(0, 7), a.substr(7)}, false, "A |"},
        {"a line split into single bytes", [&] {
             std::vector<std::string> bytes;
             for (char c : a) bytes.emplace_back(1, c);
             return bytes;
         }(),
         false, "A |"},
        {"a line and the start of the next", {a + b.substr(0, 5), b.substr(5)}, false, "A | B |"},
        {"CRLF", {a.substr(0, a.size() - 1) + "\r\n" + b.substr(0, b.size() - 1) + "\r\n"}, false, "A B |"},
        {"empty lines", {"\n" + a + "\n\n\r\n" + b}, false, "A B |"},
        {"undecodable lines dropped, the channel stays usable",
         {"garbage\n{\"other\":{}}\n{\"note\":{}}\n" + a, "[1,2\n", b},
         false,
         "A | B |"},
        {"lines in the read that ends the stream", {a + b}, true, "A B | close"},
        {"the tail at close is dropped", {a + "{\"note\":{\"text\":\"C\"}}"}, true, "A | close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture fixture;
        for (const auto& read : c.reads) {
            fixture.peer->write(read);
            settle();
        }
        if (c.peerCloses) {
            fixture.peer->closeBoth();
            EXPECT_TRUE(runLoopUntil([&] { return fixture.record.closes > 0; }));
        }
        settle();
        EXPECT_EQ(fixture.record.text(), c.expected);
        EXPECT_EQ(fixture.record.closes, c.peerCloses ? 1 : 0);
    }
}

TEST(LineChannel, MessagesFlowBothWaysInOrder) {
    IsolatedHome home;
    TestListener listener;
    auto client = Channel::connect(listener.path());
    Record clientRecord;
    clientRecord.attach(*client);
    client->start();
    // Sent while still connecting: queued, then written once connected.
    client->send(Note{"early"});

    Channel server(listener.next());
    std::vector<std::string> atServer;
    server.setOnMessage([&](Note note) { atServer.push_back(note.text); });
    server.start();

    for (int i = 0; i < 2000; ++i) server.send(Note{std::to_string(i) + " \"quoted\" /path\nline"});
    ASSERT_TRUE(runLoopUntil([&] {
        return std::count(clientRecord.events.begin(), clientRecord.events.end(), "|") > 0 &&
               clientRecord.events.size() >= 2000 + 1 && atServer.size() == 1;
    }));
    settle();
    std::vector<std::string> texts;
    for (const auto& event : clientRecord.events)
        if (event != "|") texts.push_back(event);
    ASSERT_EQ(texts.size(), 2000u);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(texts[i], std::to_string(i) + " \"quoted\" /path\nline");
    EXPECT_EQ(atServer, std::vector<std::string>{"early"});
    // Many messages arrived by the megabyte: fewer callbacks than messages.
    EXPECT_LT(std::count(clientRecord.events.begin(), clientRecord.events.end(), "|"), 2000);
}

TEST(LineChannel, CarriesTheAgentProtocol) {
    IsolatedHome home;
    TestListener listener;
    auto client = LineChannel<AgentEvent, AgentRequest>::connect(AgentSocket::path());
    std::vector<AgentEvent> events;
    client->setOnMessage([&](AgentEvent event) { events.push_back(std::move(event)); });
    client->start();
    LineChannel<AgentRequest, AgentEvent> server(listener.next());
    std::vector<AgentRequest> requests;
    server.setOnMessage([&](AgentRequest request) { requests.push_back(std::move(request)); });
    server.start();

    AgentRequest browser{AgentRequest::Browser{"812-1", "/Users/me/shop", {BrowserCommand::Open{"3000"}}}};
    client->send(browser);
    AgentEvent file{AgentEvent::File{"f-1", "/p/.lumbra/a.md", Bytes{0, 10, 13, 255}}};
    server.send(file);
    ASSERT_TRUE(runLoopUntil([&] { return !requests.empty() && !events.empty(); }));
    EXPECT_EQ(requests, std::vector<AgentRequest>{browser});
    EXPECT_EQ(events, std::vector<AgentEvent>{file});
}

// A client's request with a lone surrogate escape (a page's or a script's JSON writer puts
// one where a string was cut inside an emoji) reads it as U+FFFD, the rest as it stands,
// in a short line as in one big enough to be decoded off the main loop.
TEST(LineChannel, ARequestReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    IsolatedHome home;
    TestListener listener;
    RawPeer client(listener.path());
    LineConnection::Limits limits;
    limits.maxValues = AgentRequest::valueLimit;
    LineChannel<AgentRequest, AgentEvent> server(listener.next(), limits);
    std::vector<AgentRequest> requests;
    server.setOnMessage([&](AgentRequest request) { requests.push_back(std::move(request)); });
    server.start();

    const std::string form = encodeLine(AgentRequest{AgentRequest::Send{"c-1", "@"}});
    const std::string padding(LineConnection::bigLine, 'p');
    std::string lines;
    std::vector<AgentRequest> expected;
    for (const auto& c : surrogateCases()) {
        for (std::size_t i = 0; i < c.escaped.size(); ++i) {
            for (const std::string& tail : {std::string(), padding}) {
                std::string line = form;
                line.replace(line.find("\"@\""), 3, "\"" + c.escaped[i] + tail + "\"");
                lines += line + "\n";
                expected.push_back(AgentRequest{AgentRequest::Send{"c-1", c.read[i] + tail}});
            }
        }
    }
    // Lines are read in order: once the last has come, every other has been read or dropped.
    const AgentRequest last{AgentRequest::Send{"c-1", "last"}};
    lines += encodeLine(last) + "\n";
    expected.push_back(last);
    // More than the socket holds: written from a thread of its own while the loop reads.
    std::thread writer([&] { client.write(lines); });
    bool came = runLoopUntil([&] { return !requests.empty() && requests.back() == last; });
    writer.join();
    ASSERT_TRUE(came);
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(requests[i] == expected[i]) << "request " << i;
}

TEST(LineChannel, CloseIsReportedExactlyOnce) {
    IsolatedHome home;
    {
        SCOPED_TRACE("nobody listens");
        auto channel = Channel::connect(AgentSocket::path());
        Record record;
        record.attach(*channel);
        channel->start();
        EXPECT_TRUE(runLoopUntil([&] { return record.closes > 0; }));
        settle();
        EXPECT_EQ(record.readies, 0);
        EXPECT_EQ(record.closes, 1);
        EXPECT_TRUE(channel->isClosed());
    }
    {
        SCOPED_TRACE("a path too long for a socket address");
        auto channel = Channel::connect("/" + std::string(200, 'x'));
        Record record;
        record.attach(*channel);
        channel->start();
        settle();
        EXPECT_EQ(record.readies, 0);
        EXPECT_EQ(record.closes, 1);
    }
    {
        SCOPED_TRACE("closed twice by the owner, then the peer leaves");
        ClientFixture fixture;
        fixture.channel->close();
        fixture.channel->close();
        fixture.channel->cancel();
        EXPECT_TRUE(fixture.peer->seesEndOfStream());
        fixture.peer->closeBoth();
        settle();
        EXPECT_EQ(fixture.record.closes, 1);
        // Sending after the close is harmless and lost.
        fixture.channel->send(Note{"late"});
        settle();
    }
}

TEST(LineChannel, OwnerLettingGoStopsEverything) {
    ClientFixture fixture;
    // Released inside the callback of a read that holds two messages.
    fixture.channel->setOnMessage([&](Note note) {
        fixture.record.events.push_back(note.text);
        fixture.channel.reset();
    });
    fixture.peer->write(noteLine("A") + noteLine("B"));
    ASSERT_TRUE(runLoopUntil([&] { return !fixture.channel; }));
    settle();
    EXPECT_EQ(fixture.record.text(), "A");
    EXPECT_EQ(fixture.record.closes, 0);
    EXPECT_TRUE(fixture.peer->seesEndOfStream()) << "letting go closes the socket";
}

TEST(LineChannel, OverLongLineClosesOnlyThatConnection) {
    IsolatedHome home;
    TestListener listener;
    Channel::Limits limits;
    limits.maxLineBytes = 4096;
    {
        SCOPED_TRACE("an unfinished line grows past the limit");
        ServerSide flooding(listener, limits), quiet(listener, limits);
        flooding.peer->write(noteLine("A") + std::string(3000, 'x'));
        settle();
        flooding.peer->write(std::string(2000, 'x'));
        EXPECT_TRUE(runLoopUntil([&] { return flooding.record.closes > 0; }));
        EXPECT_EQ(flooding.record.text(), "A | close");
        EXPECT_TRUE(flooding.peer->seesEndOfStream());

        quiet.peer->write(noteLine("B"));
        EXPECT_TRUE(runLoopUntil([&] { return quiet.record.text() == "B |"; }));
        quiet.channel->send(Note{"still here"});
        EXPECT_EQ(quiet.peer->readLines(1), std::vector<std::string>{R"({"note":{"text":"still here"}})"});
    }
    {
        SCOPED_TRACE("a finished over-long line in one read");
        ServerSide side(listener, limits);
        side.peer->write(noteLine("A") + std::string(5000, 'x') + "\n" + noteLine("C"));
        EXPECT_TRUE(runLoopUntil([&] { return side.record.closes > 0; }));
        EXPECT_EQ(side.record.text(), "A | close");
    }
}

TEST(LineChannel, DefaultLineLimitIs64MiB) {
    IsolatedHome home;
    TestListener listener;
    ServerSide flooding(listener), quiet(listener);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::string megabyte(1 << 20, 'x');
        for (int i = 0; i < 65; ++i) flooding.peer->write(megabyte);
        written = true;
    });
    EXPECT_TRUE(runLoopUntil([&] { return flooding.record.closes > 0; }, eventWait));
    writer.join();
    EXPECT_EQ(flooding.record.text(), "close");

    quiet.peer->write(noteLine("B"));
    EXPECT_TRUE(runLoopUntil([&] { return quiet.record.text() == "B |"; }));
}

namespace {

// A 1 MiB write queue and a 10 s wait for the peer, on a clock the test moves by hand.
Channel::Limits stallLimits(const std::shared_ptr<LineConnection::Clock::time_point>& now) {
    Channel::Limits limits;
    limits.maxQueuedBytes = 1 << 20;
    limits.stalledAfter = std::chrono::seconds(10);
    limits.clock = [now] { return *now; };
    return limits;
}

// Queues 4 MiB for a peer that reads nothing, in 64 KiB lines; the line it used.
std::string fillFarOverTheBound(ServerSide& side) {
    std::string chunk(64 << 10, 'y');
    for (int i = 0; i < 64; ++i) side.channel->send(Note{chunk});
    settle();
    return chunk;
}

}  // namespace

TEST(LineChannel, OnlyAPeerThatStoppedTakingBytesIsDropped) {
    IsolatedHome home;
    TestListener listener;
    auto now = std::make_shared<LineConnection::Clock::time_point>();
    ServerSide side(listener, stallLimits(now));

    // Far over the bound: the peer stays while the clock stands...
    const std::string chunk = fillFarOverTheBound(side);
    EXPECT_FALSE(side.channel->isClosed());
    // ...and while it takes bytes, however slowly and however far behind...
    for (int round = 0; round < 10; ++round) {
        // What the socket holds: the system tells the writer of room only once most of
        // it has been read.
        EXPECT_GT(side.peer->readSome(1 << 20), 0u);
        settle();
        *now += std::chrono::seconds(9);
        side.channel->send(Note{chunk});
        EXPECT_FALSE(side.channel->isClosed()) << round;
    }
    // ...but goes with the next message once it has taken nothing for the whole wait.
    *now += std::chrono::seconds(10);
    side.channel->send(Note{chunk});
    EXPECT_TRUE(side.channel->isClosed());
    EXPECT_TRUE(runLoopUntil([&] { return side.record.closes == 1; }));
}

// A peer that read everything while the agent's own loop was busy for longer than the
// wait (restoring a long chat) has not stopped reading.
TEST(LineChannel, APeerThatReadWhileTheLoopWasBusyIsNotTakenForStalled) {
    IsolatedHome home;
    TestListener listener;
    auto now = std::make_shared<LineConnection::Clock::time_point>();
    ServerSide side(listener, stallLimits(now));
    const std::string chunk = fillFarOverTheBound(side);
    // The peer drains the socket, but the loop does not turn before the next send.
    EXPECT_GT(side.peer->readSome(8 << 20), 0u);
    *now += std::chrono::seconds(11);
    side.channel->send(Note{chunk});
    EXPECT_FALSE(side.channel->isClosed());
    settle();
    EXPECT_EQ(side.record.closes, 0);
}

TEST(LineChannel, ASlowReaderGetsEverythingInOrder) {
    IsolatedHome home;
    TestListener listener;
    ServerSide slow(listener);
    for (int i = 0; i < 64; ++i) slow.channel->send(Note{std::to_string(i) + std::string(64 << 10, 'z')});
    settle();
    std::vector<std::string> lines;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        lines = slow.peer->readLines(64);
        done = true;
    });
    EXPECT_TRUE(runLoopUntil([&] { return done.load(); }));
    reader.join();
    ASSERT_EQ(lines.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(decodeLine<Note>(lines[i]).text.substr(0, std::to_string(i).size() + 1), std::to_string(i) + "z");
    EXPECT_EQ(slow.record.closes, 0);
}

TEST(LineChannel, LinesOfABatchLeaveTogetherWhenItEnds) {
    IsolatedHome home;
    TestListener listener;
    ServerSide side(listener);
    {
        WriteBatch outer;
        side.channel->send(Note{"a"});
        {
            WriteBatch inner;
            side.channel->send(Note{"b"});
        }
        side.channel->send(Note{"c"});
        settle();
        // Nothing leaves before the outermost batch ends.
        EXPECT_FALSE(side.peer->hasBytes());
    }
    EXPECT_TRUE(side.peer->hasBytes());
    EXPECT_EQ(side.peer->readLines(3), (std::vector<std::string>{encodeLine(Note{"a"}), encodeLine(Note{"b"}),
                                                                 encodeLine(Note{"c"})}));
    // Outside any batch a line leaves at once.
    side.channel->send(Note{"d"});
    EXPECT_EQ(side.peer->readLines(1), std::vector<std::string>{encodeLine(Note{"d"})});

    // A close within a batch still sends what the batch had gathered.
    {
        WriteBatch batch;
        side.channel->send(Note{"last"});
        side.channel->close();
    }
    EXPECT_EQ(side.peer->readLines(1), std::vector<std::string>{encodeLine(Note{"last"})});
    EXPECT_TRUE(side.peer->seesEndOfStream());
}

TEST(LineChannel, ABigLineIsDeliveredInItsPlace) {
    IsolatedHome home;
    TestListener listener;
    ServerSide side(listener);
    // Decoded off the main loop: what follows waits for it.
    const std::string big(LineConnection::bigLine, 'b');
    std::vector<std::string> texts;
    side.channel->setOnMessage([&](Note note) { texts.push_back(note.text.size() > 10 ? "big" : note.text); });
    std::thread writer([&] { side.peer->write(noteLine("before") + noteLine(big) + noteLine("after") + noteLine(big) + "\n"); });
    EXPECT_TRUE(runLoopUntil([&] { return texts.size() >= 4; }, eventWait));
    writer.join();
    EXPECT_EQ(texts, (std::vector<std::string>{"before", "big", "after", "big"}));
}

TEST(LineChannel, AFloodOfLinesIsHandedOnAFewPerTurn) {
    IsolatedHome home;
    TestListener listener;
    Channel::Limits limits;
    limits.linesPerTurn = 10;
    ServerSide flooding(listener, limits), other(listener, limits);
    std::string many;
    for (int i = 0; i < 1000; ++i) many += noteLine(std::to_string(i));
    flooding.peer->write(many);
    other.peer->write(noteLine("other"));
    EXPECT_TRUE(runLoopUntil([&] { return flooding.record.events.size() >= 1000 + 100 && !other.record.events.empty(); }));
    settle();
    // In order, ten per main-loop turn, and the other connection was served in between.
    std::vector<std::string> texts;
    int turns = 0;
    for (const auto& event : flooding.record.events) {
        if (event == "|")
            ++turns;
        else
            texts.push_back(event);
    }
    ASSERT_EQ(texts.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(texts[i], std::to_string(i));
    EXPECT_EQ(turns, 100);
    auto otherAt = std::find(other.record.events.begin(), other.record.events.end(), "other");
    EXPECT_NE(otherAt, other.record.events.end());
}

TEST(LineChannel, HeldBackMessagesComeOnRelease) {
    IsolatedHome home;
    TestListener listener;
    ServerSide side(listener);
    side.channel->setOnMessage([&](Note note) {
        side.record.events.push_back(note.text);
        if (note.text == "hold") side.channel->hold();
    });
    side.peer->write(noteLine("a") + noteLine("hold") + noteLine("b") + noteLine("c"));
    settle();
    EXPECT_EQ(side.record.text(), "a hold");
    side.peer->write(noteLine("d"));
    settle();
    EXPECT_EQ(side.record.text(), "a hold");
    side.channel->release();
    EXPECT_TRUE(runLoopUntil([&] { return side.record.text() == "a hold b c d"; }));
}

TEST(LineChannel, AClientWaitsWhileTheServersQueueIsFull) {
    IsolatedHome home;
    AgentSocket::preparePrivateFolder(AgentSocket::path());
    // A listener that takes one waiting connection and accepts none yet.
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, AgentSocket::path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(server, 0), 0);
    int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    int refused = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_NE(connect(refused, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(errno, EAGAIN) << "the queue is full";
    close(refused);

    // It keeps trying for longer than a loaded machine takes to get to the accept below.
    Channel::Limits limits;
    limits.connectRetries = longGrace;
    auto channel = Channel::connect(AgentSocket::path(), limits);
    Record record;
    record.attach(*channel);
    channel->start();
    runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(record.closes, 0) << "still trying";
    // The server catches up: the client gets in.
    int first = accept(server, nullptr, nullptr);
    EXPECT_TRUE(runLoopUntil([&] { return record.readies == 1 || record.closes == 1; }));
    EXPECT_EQ(record.readies, 1);
    EXPECT_EQ(record.closes, 0);
    int second = accept(server, nullptr, nullptr);
    for (int fd : {first, second, filler, server}) close(fd);
}

// Socket lines write every "/" as "\/"; a message JSON can't carry is logged, never
// dropped without a trace, and the channel goes on.
TEST(LineChannel, WritesEscapedSlashesAndLogsWhatItCantEncode) {
    ScopedEnv off("LUMBRA_TRACE", std::nullopt);
    testing::internal::CaptureStderr();
    std::vector<std::string> lines;
    {
        ClientFixture fixture;
        fixture.channel->send(Note{"caf\xE9"});
        fixture.channel->send(Note{"a/b </script>"});
        lines = fixture.peer->readLines(1);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, std::vector<std::string>{R"({"note":{"text":"a\/b <\/script>"}})"});
    EXPECT_EQ(decodeLine<Note>(lines.at(0)).text, "a/b </script>");
    EXPECT_EQ(log, "[channel] can't encode a message: Text that is not UTF-8 can't be written as JSON.\n");
}

TEST(LineChannel, TraceLinesWhenLumbraTraceIsOne) {
    ScopedEnv on("LUMBRA_TRACE", "1");
    testing::internal::CaptureStderr();
    {
        ClientFixture fixture;
        fixture.channel->send(Note{"token lbt_0123456789abcdef " + std::string(300, 'y')});
        fixture.peer->readLines(1);
        fixture.peer->write(noteLine("hi") + "\n" +
                            R"({"remote":{"_0":{"offer":"lumbra://pair?v=1&s=SECRET_OFFER&r=r_1"}}})" + "\n");
        settle();
        fixture.peer->closeBoth();
        EXPECT_TRUE(runLoopUntil([&] { return fixture.record.closes == 1; }));
    }
    std::string trace = testing::internal::GetCapturedStderr();

    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(trace.substr(start, end - start));
    for (const auto& line : lines) EXPECT_EQ(line.rfind("[channel] ", 0), 0u) << line;
    auto has = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind("[channel] " + prefix, 0) == 0; });
    };
    EXPECT_EQ(has("state connecting to "), 1);
    EXPECT_EQ(has("state ready"), 1);
    EXPECT_EQ(has("state closed: end of stream"), 1);
    EXPECT_EQ(has(R"(<< {"note":{"text":"hi"}})"), 1);
    EXPECT_EQ(has("can't decode : "), 1) << "the empty line";
    EXPECT_EQ(has(R"(can't decode {"remote":{"_0":{"offer":"•••"}}}: )"), 1) << trace;
    EXPECT_EQ(has(">> "), 1);
    EXPECT_EQ(trace.find("SECRET_OFFER"), std::string::npos);
    EXPECT_EQ(trace.find("0123456789abcdef"), std::string::npos);
    const std::string sent = encodeLine(Note{"token lbt_0123456789abcdef " + std::string(300, 'y')});
    for (const auto& line : lines) {
        if (line.rfind("[channel] >> ", 0) == 0) {
            EXPECT_EQ(line, "[channel] >> " + ChannelTrace::mask(sent.substr(0, 200)));
        }
    }

    for (const char* value : {"true", "yes", "0"}) {
        ScopedEnv other("LUMBRA_TRACE", value);
        testing::internal::CaptureStderr();
        {
            ClientFixture fixture;
            fixture.channel->send(Note{"x"});
            fixture.peer->write("\n");
            settle();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << value;
    }
}

TEST(ChannelTrace, ExcerptAndMask) {
    std::string cutInHalf = std::string(199, 'a') + "é";
    EXPECT_EQ(ChannelTrace::excerpt(cutInHalf), std::string(199, 'a') + "\uFFFD");
    EXPECT_EQ(ChannelTrace::excerpt("short"), "short");

    struct Case {
        const char* in;
        const char* out;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"offer":"lumbra://pair?v=1&s=abc"})", R"({"offer":"•••"})"},
             {R"({"secret":"a\"b","name":"phone"})", R"({"secret":"•••","name":"phone"})"},
             {R"({"tokenHash":"00ff","accessHash":"11ee"})", R"({"tokenHash":"•••","accessHash":"•••"})"},
             {R"({"relaySecret":"cut off at the excerpt)", R"({"relaySecret":"•••)"},
             {"see lumbra://pair?v=1&s=Ab-_9&m=k now", "see lumbra://pair?v=1&s=•••&m=k now"},
             {"token lbt_00aa11 sent", "token lbt_••• sent"},
             {R"({"text":"nothing secret"})", R"({"text":"nothing secret"})"},
         })
        EXPECT_EQ(ChannelTrace::mask(c.in), c.out) << c.in;
}

TEST(LineChannel, TheBudgetCountsTheBlocksUnsentLinesAreKeptIn) {
    IsolatedHome home;
    TestListener listener;
    Channel::Limits limits;
    limits.stalledAfter = std::chrono::hours(1);
    limits.budget = std::make_shared<ChannelBudget>(std::size_t{8} << 20);
    ServerSide side(listener, limits);
    // Lines just over half a block, for a peer that reads nothing: each is kept in a block
    // of its own, twice its bytes.
    const std::string text(32 << 10, 'h');
    std::size_t sent = 0;
    for (; sent < 400 && !side.channel->isClosed(); ++sent) {
        side.channel->send(Note{text});
        g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(side.channel->isClosed());
    // The system's buffer takes a few lines first; counting bytes alone let the blocks
    // grow to twice the budget.
    EXPECT_LT(sent * WriteQueue::block, limits.budget->limit() * 3 / 2) << sent << " lines were sent before the close";
}
