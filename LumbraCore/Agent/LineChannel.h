#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <giomm/cancellable.h>
#include <giomm/socketconnection.h>
#include <sigc++/connection.h>

#include "Support/Coding.h"
#include "Support/SystemLog.h"
#include "Support/WriteBatch.h"

namespace lumbra {

// The untyped half of a LineChannel: one Unix stream connection carrying lines that
// end in a line feed. Everything runs on the default main context: reads and writes
// are asynchronous and never block it. Held by a shared pointer so that completions
// arriving after the owner let go find it gone (they hold it weakly).
class LineConnection : public std::enable_shared_from_this<LineConnection> {
public:
    struct Limits {
        // Longest line accepted; a longer one closes this connection only.
        std::size_t maxLineBytes = 64u << 20;
        // Bytes written but not yet taken by the peer; more closes this connection.
        // One message is always accepted into an empty queue, however long.
        std::size_t maxQueuedBytes = 64u << 20;
    };
    static constexpr std::size_t readSize = 1u << 20;
    static constexpr std::size_t writeBlock = 64u << 10;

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

    std::function<void()> onReady;
    std::function<void()> onClose;

protected:
    LineConnection(Glib::RefPtr<Gio::SocketConnection> connection, Limits limits);
    LineConnection(std::filesystem::path socketPath, Limits limits);
    bool isDetached() const { return detached_; }
    // Decodes and delivers the complete lines of one read, in order.
    virtual void receive(std::span<const std::string_view> lines) = 0;

private:
    Glib::RefPtr<Gio::SocketConnection> connection_;
    std::filesystem::path socketPath_;  // client side: where to connect
    Limits limits_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::shared_ptr<std::vector<char>> readBuffer_;
    std::string buffer_;         // received bytes after the last line feed
    // Lines the socket hasn't taken yet, in blocks of writeBlock bytes (a longer line is a
    // block of its own): a block is never copied again, however long the queue grows.
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;       // bytes in queue_ not taken yet
    std::size_t frontTaken_ = 0;   // bytes of the front block already taken
    bool waitingForRoom_ = false;  // the socket is full; its writability resumes the writing
    sigc::connection roomWatch_;
    bool started_ = false;
    bool flushScheduled_ = false;
    bool ready_ = false;
    bool closed_ = false;
    bool detached_ = false;

    void becomeReady();
    void read();
    void consume(std::size_t count);
    enum class Sent { all, full, failed };
    void flush();
    // Gives the socket what it takes of the queue without waiting.
    Sent sendQueued(std::string& failure);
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
// onReady once connected, onMessage with every decoded message (all messages of one
// read in one main-loop callback, in line order), onClose exactly once. A line that
// doesn't decode is dropped and the channel reads on.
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

private:
    struct Core final : LineConnection {
        Core(Glib::RefPtr<Gio::SocketConnection> connection, Limits limits)
            : LineConnection(std::move(connection), limits) {}
        Core(std::filesystem::path socketPath, Limits limits) : LineConnection(std::move(socketPath), limits) {}

        std::function<void(In)> onMessage;

        void receive(std::span<const std::string_view> lines) override {
            std::vector<In> messages;
            messages.reserve(lines.size());
            for (std::string_view line : lines) {
                try {
                    messages.push_back(decodeLine<In>(line));
                    if (ChannelTrace::enabled()) ChannelTrace::write("<< " + ChannelTrace::excerpt(line));
                } catch (const std::exception& error) {
                    if (ChannelTrace::enabled())
                        ChannelTrace::write("can't decode " + ChannelTrace::excerpt(line) + ": " + error.what());
                }
            }
            if (messages.empty()) return;
            // A copy: the owner may replace the callback or let go of the channel while
            // it runs; after letting go, nothing more is delivered.
            auto deliver = onMessage;
            if (!deliver) return;
            // The answers to one read's messages leave together.
            WriteBatch batch;
            for (auto& message : messages) {
                if (isDetached() || isClosed()) return;
                deliver(std::move(message));
            }
        }
    };

    explicit LineChannel(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    std::shared_ptr<Core> core_;
};

}  // namespace lumbra
