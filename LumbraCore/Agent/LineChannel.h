#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <giomm/cancellable.h>
#include <giomm/socketconnection.h>
#include <sigc++/connection.h>

#include "Agent/ChannelBudget.h"
#include "Agent/QueueLimits.h"
#include "Agent/WriteQueue.h"
#include "Support/Coding.h"
#include "Support/SystemLog.h"

namespace lumbra {

// The untyped half of a LineChannel: one Unix stream connection carrying lines that
// end in a line feed. Everything runs on the default main context: reads and writes
// never block it. Held by a shared pointer so that completions arriving after the owner
// let go find it gone (they hold it weakly).
//
// Reading waits for the socket to be readable and then takes what is there into one
// buffer shared by every connection, so an idle connection holds no read buffer. The
// complete lines are handed on a few at a time, one turn of the main loop each, so that
// writes and other connections go on while a peer floods this one; no more is read
// until they are all handed on. A line of a megabyte or more is kept in the pieces it
// came in and joined and decoded on a thread of its own while this connection waits.
class LineConnection : public std::enable_shared_from_this<LineConnection> {
public:
    using Clock = std::chrono::steady_clock;
    // Bytes written but not yet taken by the peer are bounded as QueueLimits says.
    struct Limits : QueueLimits {
        // Longest line accepted; a longer one closes this connection only.
        std::size_t maxLineBytes = std::size_t{64} << 20;
        // Most JSON values one message may hold (elements and members, nested ones
        // included); a message with more is dropped like one that doesn't decode.
        std::size_t maxValues = SIZE_MAX;
        // Lines handed on per turn of the main loop.
        std::size_t linesPerTurn = 64;
        // How long a client keeps trying while the server's queue of waiting connections
        // is full, before it gives up as if nobody listened.
        std::chrono::milliseconds connectRetries{2000};
    };
    // What one read takes in at most.
    static constexpr std::size_t readSize = std::size_t{1} << 20;
    // Lines of this size or more are decoded off the main loop.
    static constexpr std::size_t bigLine = std::size_t{1} << 20;

    virtual ~LineConnection();
    LineConnection(const LineConnection&) = delete;
    LineConnection& operator=(const LineConnection&) = delete;

    void start();
    // Writes one line (the line feed is added here): at once, or inside a WriteBatch in
    // one write with the batch's other lines when it ends. A close sends what is left as
    // far as the socket takes it at once.
    void sendLine(std::string_view line);
    // Closes once; onClose is told on the main loop, however often this is called.
    void close(std::string_view reason = "closed");
    void cancel() { close("cancelled"); }
    // The owner lets go: no callback runs any more, and the socket is closed.
    void detach();
    bool isClosed() const { return closed_; }
    // While held, no further message is delivered (and nothing more is read); `release`
    // goes on where delivery stopped.
    void hold();
    void release();

    std::function<void()> onReady;
    std::function<void()> onClose;

protected:
    // Delivers one decoded message on the main loop.
    using Delivery = std::function<void()>;
    // Decodes one line into its delivery; nothing when it doesn't decode. Runs on any
    // thread, so it may hold the connection's address for its delivery but must not use
    // it otherwise.
    using Decoder = std::function<Delivery(std::string_view line)>;

    LineConnection(Glib::RefPtr<Gio::SocketConnection> connection, Limits limits);
    LineConnection(std::filesystem::path socketPath, Limits limits);
    bool isDetached() const { return detached_; }
    const Limits& limits() const { return limits_; }
    virtual Decoder decoder() const = 0;

private:
    Glib::RefPtr<Gio::SocketConnection> connection_;
    std::filesystem::path socketPath_;  // client side: where to connect
    Limits limits_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::optional<ChannelBudget::Member> member_;
    Decoder decoder_;
    // Reading.
    std::string input_;             // bytes read and not yet handed on
    std::size_t taken_ = 0;         // of `input_`, the bytes already handed on
    std::size_t scanned_ = 0;       // of `input_`, the bytes known to hold no line feed
    std::vector<std::string> bigParts_;  // a big unfinished line, as it came
    std::size_t bigBytes_ = 0;      // the bytes of `bigParts_`
    std::size_t decodingBytes_ = 0; // a big line off being decoded
    sigc::connection inputWatch_;
    bool turnScheduled_ = false;
    bool held_ = false;
    // Writing: the lines the socket hasn't taken yet.
    WriteQueue queue_;
    bool waitingForRoom_ = false;   // the socket is full; its writability resumes the writing
    bool flushScheduled_ = false;
    sigc::connection roomWatch_;
    Clock::time_point lastTaken_;   // when the peer last took bytes, or the queue filled
    bool started_ = false;
    bool ready_ = false;
    bool closed_ = false;
    bool detached_ = false;

    Clock::time_point now() const;
    void connect(Clock::time_point giveUpAt, std::chrono::milliseconds pause);
    void becomeReady();
    void watchInput();
    bool readable();
    void handOn();
    void scheduleTurn();
    void takeBigPart(std::string_view chunk);
    void decodeElsewhere(std::vector<std::string> parts);
    bool hasCompleteLine();
    enum class Sent { all, full, failed };
    void flush();
    // Gives the socket what it takes of the queue without waiting.
    Sent sendQueued(std::string& failure);
    void account();
    // Runs `body` on the main loop later if this connection is still owned.
    void later(std::function<void(LineConnection&)> body);
};

// Writes one "[channel] " trace line to standard error when LUMBRA_TRACE is "1",
// with pairing secrets and tokens masked. `text` is built only when tracing is on.
namespace ChannelTrace {
bool enabled();
void write(std::string_view text);
// The first 200 bytes of `data` as valid UTF-8 text.
std::string excerpt(std::string_view data);
// `text` with the values of secret-bearing keys, pairing-link secrets and phone tokens
// replaced by "•••".
std::string mask(std::string_view text);
}  // namespace ChannelTrace

// A JSON-lines channel on the agent socket, receiving `In` and sending `Out` (both with
// a Codec): the app's agent client and the MCP server hold a LineChannel<AgentEvent,
// AgentRequest>, the chat host one LineChannel<AgentRequest, AgentEvent> per client.
// The owner sets the callbacks, then calls start. Callbacks run on the main loop:
// onReady once connected, onMessage with every decoded message (in line order, up to
// `Limits::linesPerTurn` of them in one main-loop callback), onClose exactly once. A
// line that doesn't decode is dropped and the channel reads on.
template <typename In, typename Out>
class LineChannel {
public:
    using Limits = LineConnection::Limits;

    // Server side: an accepted connection.
    explicit LineChannel(Glib::RefPtr<Gio::SocketConnection> connection, Limits limits = {})
        : core_(std::make_shared<Core>(std::move(connection), limits)) {}
    // Client side: connects to the socket at `socketPath` on start. A path nobody
    // listens on closes the channel at once; reconnecting is the owner's business.
    static std::unique_ptr<LineChannel> connect(std::filesystem::path socketPath, Limits limits = {}) {
        return std::unique_ptr<LineChannel>(new LineChannel(std::make_shared<Core>(std::move(socketPath), limits)));
    }
    ~LineChannel() { core_->detach(); }
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;

    void setOnReady(std::function<void()> callback) { core_->onReady = std::move(callback); }
    void setOnMessage(std::function<void(In)> callback) { core_->onMessage = std::move(callback); }
    void setOnClose(std::function<void()> callback) { core_->onClose = std::move(callback); }

    void start() { core_->start(); }
    void send(const Out& message) {
        std::string line;
        try {
            line = encodeLine(message);
        } catch (const std::exception& error) {
            // Never silent: a lost message leaves its reader waiting.
            SystemLog::write(std::string("[channel] can't encode a message: ") + error.what());
            return;
        }
        sendLine(line);
    }
    // Sends a message already encoded with encodeLine: one encoding for every client that
    // gets the same event.
    void sendLine(std::string_view line) {
        if (ChannelTrace::enabled()) ChannelTrace::write(">> " + ChannelTrace::excerpt(line));
        core_->sendLine(line);
    }
    void close() { core_->close(); }
    void cancel() { core_->cancel(); }
    bool isClosed() const { return core_->isClosed(); }
    // Holds back further messages until `release` (see LineConnection::hold).
    void hold() { core_->hold(); }
    void release() { core_->release(); }

private:
    struct Core final : LineConnection {
        Core(Glib::RefPtr<Gio::SocketConnection> connection, Limits limits)
            : LineConnection(std::move(connection), limits) {}
        Core(std::filesystem::path socketPath, Limits limits) : LineConnection(std::move(socketPath), limits) {}

        std::function<void(In)> onMessage;

        Decoder decoder() const override {
            return [this, maxValues = limits().maxValues](std::string_view line) -> Delivery {
                std::shared_ptr<In> message;
                try {
                    message = std::make_shared<In>(decodeLine<In>(line, socketCoding, maxValues));
                } catch (const std::exception& error) {
                    if (ChannelTrace::enabled())
                        ChannelTrace::write("can't decode " + ChannelTrace::excerpt(line) + ": " + error.what());
                    return {};
                }
                if (ChannelTrace::enabled()) ChannelTrace::write("<< " + ChannelTrace::excerpt(line));
                return [this, message] {
                    // A copy: the owner may replace the callback or let go of the channel
                    // while it runs.
                    if (auto deliver = onMessage) deliver(std::move(*message));
                };
            };
        }
    };

    explicit LineChannel(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    std::shared_ptr<Core> core_;
};

}  // namespace lumbra
