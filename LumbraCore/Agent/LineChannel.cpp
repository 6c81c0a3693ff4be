#include "Agent/LineChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <giomm/init.h>
#include <giomm/error.h>
#include <giomm/socketclient.h>
#include <glibmm/main.h>
#include <glibmm/regex.h>

#include "Agent/AgentSocket.h"
#include "Support/BackgroundQueue.h"
#include "Support/MainThread.h"
#include "Support/WriteBatch.h"

namespace lumbra {

namespace {

void trace(const std::string& text) {
    if (ChannelTrace::enabled()) ChannelTrace::write(text);
}

std::string sizeText(std::size_t bytes) { return std::to_string(bytes) + " bytes"; }

// The first Gio object of a process needs the wrappers set up.
Glib::RefPtr<Gio::Cancellable> newCancellable() {
    Gio::init();
    return Gio::Cancellable::create();
}

// The one buffer every read of this thread (the main loop's) goes through: a connection
// keeps only the bytes it has not handed on yet.
std::vector<char>& readScratch() {
    thread_local std::vector<char> scratch(LineConnection::readSize);
    return scratch;
}

// Where big lines are decoded, one at a time, off the main loop.
BackgroundQueue& bigLineDecoder() {
    static BackgroundQueue queue;
    return queue;
}

}  // namespace

LineConnection::LineConnection(Glib::RefPtr<Gio::SocketConnection> connection, Limits limits)
    : connection_(std::move(connection)), limits_(std::move(limits)), cancellable_(newCancellable()) {}

LineConnection::LineConnection(std::filesystem::path socketPath, Limits limits)
    : socketPath_(std::move(socketPath)), limits_(std::move(limits)), cancellable_(newCancellable()) {}

LineConnection::~LineConnection() {
    inputWatch_.disconnect();
    roomWatch_.disconnect();
    if (member_) limits_.budget->leave(*member_);
}

LineConnection::Clock::time_point LineConnection::now() const { return limits_.now(); }

void LineConnection::later(std::function<void(LineConnection&)> body) {
    std::weak_ptr<LineConnection> weak = weak_from_this();
    // Above the sockets' own priority: at the same priority a steady stream of reads on
    // other connections kept a close from ever being reported.
    Glib::MainContext::get_default()->signal_idle().connect_once(
        [weak, body = std::move(body)] {
            if (auto self = weak.lock(); self && !self->detached_) body(*self);
        },
        Glib::PRIORITY_HIGH);
}

void LineConnection::start() {
    if (started_ || closed_) return;
    started_ = true;
    decoder_ = decoder();
    if (limits_.budget) {
        std::weak_ptr<LineConnection> weak = weak_from_this();
        member_ = limits_.budget->join([weak] {
            if (auto self = weak.lock()) {
                trace("over the memory budget of " + sizeText(self->limits_.budget->limit()));
                self->close("over the memory budget");
            }
        });
    }
    if (connection_) {
        // Accepted connections are ready at once; the first read waits until the owner
        // has heard onReady, so no message ever comes before it.
        later([](LineConnection& self) { self.becomeReady(); });
        return;
    }
    trace("state connecting to " + socketPath_.string());
    try {
        AgentSocket::address(socketPath_);
    } catch (const AgentSocketError& error) {
        trace(std::string("state failed: ") + error.what());
        close("failed");
        return;
    }
    connect(now() + limits_.connectRetries, std::chrono::milliseconds(5));
}

void LineConnection::connect(Clock::time_point giveUpAt, std::chrono::milliseconds pause) {
    auto client = Gio::SocketClient::create();
    std::weak_ptr<LineConnection> weak = weak_from_this();
    client->connect_async(
        AgentSocket::address(socketPath_), cancellable_,
        [weak, client, giveUpAt, pause](const Glib::RefPtr<Gio::AsyncResult>& result) {
            Glib::RefPtr<Gio::SocketConnection> connection;
            std::string failure;
            bool queueFull = false;
            try {
                connection = client->connect_finish(result);
            } catch (const Gio::Error& error) {
                failure = error.what();
                queueFull = error.code() == Gio::Error::WOULD_BLOCK;
            } catch (const Glib::Error& error) {
                failure = error.what();
            }
            auto self = weak.lock();
            if (!self || self->detached_ || self->closed_) return;
            if (!connection && queueFull && self->now() < giveUpAt) {
                // The server is there but its queue of waiting connections is full (a
                // burst of clients): it takes them in a moment.
                trace("state waiting: " + failure);
                Glib::signal_timeout().connect_once(
                    [weak, giveUpAt, pause] {
                        auto self = weak.lock();
                        if (self && !self->detached_ && !self->closed_)
                            self->connect(giveUpAt, std::min(pause * 2, std::chrono::milliseconds(100)));
                    },
                    static_cast<unsigned>(pause.count()));
                return;
            }
            if (!connection) {
                trace("state failed: " + failure);
                self->close("failed");
                return;
            }
            self->connection_ = std::move(connection);
            self->becomeReady();
        });
}

void LineConnection::becomeReady() {
    if (closed_ || detached_) return;
    ready_ = true;
    trace("state ready");
    if (auto ready = onReady) ready();
    if (closed_ || detached_) return;
    lastTaken_ = now();
    watchInput();
    flush();  // what the owner sent while connecting
}

// --- Reading ----------------------------------------------------------------------------

void LineConnection::watchInput() {
    if (inputWatch_.connected() || !ready_ || closed_ || detached_ || held_ || decodingBytes_ > 0) return;
    std::weak_ptr<LineConnection> weak = weak_from_this();
    inputWatch_ = Glib::signal_io().connect(
        [weak](Glib::IOCondition) {
            auto self = weak.lock();
            return self && !self->detached_ && !self->closed_ && self->readable();
        },
        connection_->get_socket()->get_fd(), Glib::IOCondition::IO_IN | Glib::IOCondition::IO_HUP | Glib::IOCondition::IO_ERR);
}

bool LineConnection::readable() {
    auto& scratch = readScratch();
    ssize_t count;
    do {
        count = ::recv(connection_->get_socket()->get_fd(), scratch.data(), scratch.size(), MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // From here on this watch ends, whatever follows: forgotten, not disconnected, since
    // it is the one running.
    inputWatch_ = sigc::connection();
    if (count < 0) {
        trace(std::string("state failed: read: ") + std::strerror(errno));
        close("failed");
        return false;
    }
    if (count == 0) {
        close("end of stream");
        return false;
    }
    const std::string_view chunk(scratch.data(), static_cast<std::size_t>(count));
    if (!bigParts_.empty()) {
        takeBigPart(chunk);
        return false;
    }
    input_.append(chunk);
    account();
    if (closed_ || detached_) return false;
    if (hasCompleteLine()) {
        handOn();
        return false;
    }
    if (input_.size() - taken_ >= bigLine) {
        // A big line under way: from now on it is kept in the pieces it comes in, never
        // moved or copied here as it grows; it is joined and decoded off the main loop.
        input_.erase(0, taken_);
        taken_ = scanned_ = 0;
        bigBytes_ = input_.size();
        bigParts_.push_back(std::move(input_));
        input_ = std::string();
    }
    if (bigBytes_ + input_.size() > limits_.maxLineBytes) {
        // Only this connection pays for a peer that never ends its line.
        trace("line longer than " + sizeText(limits_.maxLineBytes));
        close("line too long");
        return false;
    }
    watchInput();
    return false;
}

void LineConnection::takeBigPart(std::string_view chunk) {
    const auto lineFeed = chunk.find('\n');
    const auto part = chunk.substr(0, lineFeed);
    bigBytes_ += part.size();
    if (bigBytes_ > limits_.maxLineBytes) {
        trace("line longer than " + sizeText(limits_.maxLineBytes));
        close("line too long");
        return;
    }
    bigParts_.emplace_back(part);
    if (lineFeed == std::string_view::npos) {
        account();
        if (!closed_ && !detached_) watchInput();
        return;
    }
    // The line is complete; what follows it waits until it is delivered.
    input_.assign(chunk.substr(lineFeed + 1));
    taken_ = scanned_ = 0;
    auto parts = std::move(bigParts_);
    bigParts_.clear();
    bigBytes_ = 0;
    decodeElsewhere(std::move(parts));
}

bool LineConnection::hasCompleteLine() {
    std::size_t from = std::max(scanned_, taken_);
    if (input_.find('\n', from) != std::string::npos) return true;
    scanned_ = input_.size();
    return false;
}

void LineConnection::handOn() {
    turnScheduled_ = false;
    if (closed_ || detached_ || held_ || decodingBytes_ > 0) return;
    auto keepAlive = shared_from_this();
    // The answers to one turn's messages leave together.
    WriteBatch batch;
    for (std::size_t handed = 0; handed < limits_.linesPerTurn && !held_; ++handed) {
        std::size_t end = input_.find('\n', std::max(scanned_, taken_));
        if (end == std::string::npos) {
            scanned_ = input_.size();
            break;
        }
        const std::size_t begin = taken_;
        taken_ = scanned_ = end + 1;
        if (end - begin > limits_.maxLineBytes) {
            trace("line longer than " + sizeText(limits_.maxLineBytes));
            close("line too long");
            return;
        }
        if (end - begin >= bigLine) {
            std::vector<std::string> line;
            line.emplace_back(input_, begin, end - begin);
            decodeElsewhere(std::move(line));
            return;
        }
        if (auto delivery = decoder_(std::string_view(input_).substr(begin, end - begin))) {
            delivery();
            if (closed_ || detached_) return;
        }
    }
    if (held_) return;
    if (hasCompleteLine()) {
        scheduleTurn();
        return;
    }
    // Everything complete is handed on: what is left is the start of the next line.
    input_.erase(0, taken_);
    taken_ = scanned_ = 0;
    if (input_.empty()) std::string().swap(input_);  // an idle connection holds no buffer
    account();
    if (closed_ || detached_) return;
    if (input_.size() > limits_.maxLineBytes) {
        trace("line longer than " + sizeText(limits_.maxLineBytes));
        close("line too long");
        return;
    }
    watchInput();
}

void LineConnection::scheduleTurn() {
    if (turnScheduled_) return;
    turnScheduled_ = true;
    std::weak_ptr<LineConnection> weak = weak_from_this();
    // At the sockets' priority, so writes and other connections take their turns between.
    Glib::signal_idle().connect_once([weak] {
        if (auto self = weak.lock(); self && !self->detached_) self->handOn();
    });
}

void LineConnection::decodeElsewhere(std::vector<std::string> parts) {
    for (const auto& part : parts) decodingBytes_ += part.size();
    account();
    if (closed_ || detached_) return;
    std::weak_ptr<LineConnection> weak = weak_from_this();
    bigLineDecoder().post([weak, decode = decoder_, parts = std::move(parts)]() mutable {
        std::string line;
        line.reserve([&] {
            std::size_t size = 0;
            for (const auto& part : parts) size += part.size();
            return size;
        }());
        for (auto& part : parts) {
            line += part;
            std::string().swap(part);
        }
        Delivery delivery = decode(line);
        std::string().swap(line);
        runOnMain([weak, delivery = std::move(delivery)] {
            auto self = weak.lock();
            if (!self || self->detached_ || self->closed_) return;
            self->decodingBytes_ = 0;
            self->account();
            if (self->closed_ || self->detached_) return;
            if (delivery) {
                delivery();
                if (self->closed_ || self->detached_) return;
            }
            self->handOn();
        });
    });
}

void LineConnection::hold() { held_ = true; }

void LineConnection::release() {
    if (!held_) return;
    held_ = false;
    if (!ready_ || closed_ || detached_ || decodingBytes_ > 0) return;
    if (hasCompleteLine())
        scheduleTurn();
    else
        watchInput();
}

// --- Writing ----------------------------------------------------------------------------

void LineConnection::account() {
    if (member_) limits_.budget->hold(*member_, input_.size() + bigBytes_ + decodingBytes_ + queue_.held());
}

void LineConnection::sendLine(std::string_view line) {
    if (closed_ || detached_) return;
    const std::size_t bytes = line.size() + 1;
    auto stalled = [&] { return limits_.stalled(queue_.held(), queue_.growth(bytes), lastTaken_); };
    if (stalled() && ready_) {
        // Our own loop may have been busy (restoring a long chat, say) while the peer
        // read all it had: the room watch has not run yet. Ask the socket before judging.
        std::string failure;
        const std::size_t before = queue_.waiting();
        if (sendQueued(failure) == Sent::failed) {
            trace("state failed: write: " + failure);
            close("failed");
            return;
        }
        if (queue_.waiting() < before) lastTaken_ = now();
        account();
    }
    if (stalled()) {
        // The peer stopped reading: drop it rather than hold ever more in memory. A
        // peer that still takes bytes is only behind, and stays.
        trace("write queue over " + sizeText(limits_.maxQueuedBytes) + " and nothing taken for " +
              std::to_string(limits_.stalledAfter.count()) + " ms");
        close("peer stopped reading");
        return;
    }
    // The wait for the peer to take bytes starts with the first byte queued.
    if (queue_.empty()) lastTaken_ = now();
    queue_.push(line, '\n');
    account();
    if (closed_ || detached_ || flushScheduled_) return;
    flushScheduled_ = true;
    WriteBatch::atEnd([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->flushScheduled_ = false;
        self->flush();
    });
}

// Writes what the socket takes at once and waits for room for the rest: no thread and no
// task per write while the peer keeps up.
void LineConnection::flush() {
    if (!ready_ || closed_ || detached_ || waitingForRoom_ || queue_.empty()) return;
    std::string failure;
    const std::size_t before = queue_.waiting();
    const Sent sent = sendQueued(failure);
    // Each step forward counts as the peer reading.
    if (queue_.waiting() < before) lastTaken_ = now();
    account();
    if (closed_ || detached_) return;
    switch (sent) {
    case Sent::all: return;
    case Sent::failed:
        trace("state failed: write: " + failure);
        close("failed");
        return;
    case Sent::full: break;
    }
    waitingForRoom_ = true;
    std::weak_ptr<LineConnection> weak = weak_from_this();
    roomWatch_ = Glib::signal_io().connect(
        [weak](Glib::IOCondition) {
            if (auto self = weak.lock()) {
                self->waitingForRoom_ = false;
                self->flush();
            }
            return false;
        },
        connection_->get_socket()->get_fd(),
        Glib::IOCondition::IO_OUT | Glib::IOCondition::IO_ERR | Glib::IOCondition::IO_HUP);
}

LineConnection::Sent LineConnection::sendQueued(std::string& failure) {
    const int fd = connection_->get_socket()->get_fd();
    while (!queue_.empty()) {
        const std::string_view front = queue_.front();
        ssize_t taken;
        do {
            taken = ::send(fd, front.data(), front.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (taken < 0 && errno == EINTR);
        if (taken < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::full;
            failure = std::strerror(errno);
            return Sent::failed;
        }
        queue_.take(static_cast<std::size_t>(taken));
    }
    return Sent::all;
}

void LineConnection::close(std::string_view reason) {
    if (closed_ || detached_) return;
    closed_ = true;
    trace("state closed: " + std::string(reason));
    cancellable_->cancel();
    inputWatch_.disconnect();
    roomWatch_.disconnect();
    if (connection_) {
        // Lines still waiting for their batch's write leave as far as the socket takes them
        // without waiting.
        std::string ignored;
        if (ready_ && !waitingForRoom_) sendQueued(ignored);
        try {
            connection_->get_socket()->close();
        } catch (const Glib::Error&) {
            // Already gone: nothing more to release.
        }
    }
    queue_.clear();
    std::string().swap(input_);
    bigParts_ = {};
    taken_ = scanned_ = bigBytes_ = decodingBytes_ = 0;
    account();
    auto closed = onClose;  // the callback set at this moment
    later([closed](LineConnection&) {
        if (closed) closed();
    });
}

void LineConnection::detach() {
    onReady = nullptr;
    onClose = nullptr;
    if (!closed_) close("released");
    detached_ = true;
}

namespace ChannelTrace {

bool enabled() {
    const char* value = std::getenv("LUMBRA_TRACE");
    return value && std::strcmp(value, "1") == 0;
}

std::string excerpt(std::string_view data) {
    data = data.substr(0, 200);
    gchar* valid = g_utf8_make_valid(data.data(), static_cast<gssize>(data.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

std::string mask(std::string_view text) {
    struct Rule {
        const char* pattern;
        const char* replacement;
    };
    // Secret-bearing keys (a value cut by the 200-byte excerpt is masked too), the secret
    // of a pairing link, and phone tokens.
    static const Rule rules[] = {
        {R"re(("(?:offer|offerSecret|secret|relaySecret|privateKey|token|tokenHash|accessHash)"\s*:\s*")(?:[^"\\]|\\.)*\\?)re",
         "\\1•••"},
        {R"re(([?&]s=)[^&"\s\\]*)re", "\\1•••"},
        {R"(lbt_[0-9A-Fa-f]+)", "lbt_•••"},
    };
    static const std::vector<Glib::RefPtr<Glib::Regex>> compiled = [] {
        std::vector<Glib::RefPtr<Glib::Regex>> out;
        for (const auto& rule : rules) out.push_back(Glib::Regex::create(rule.pattern, Glib::Regex::CompileFlags::OPTIMIZE));
        return out;
    }();
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    Glib::ustring result(valid);
    g_free(valid);
    for (std::size_t i = 0; i < compiled.size(); ++i)
        result = compiled[i]->replace(result, 0, rules[i].replacement, Glib::Regex::MatchFlags::DEFAULT);
    return result.raw();
}

void write(std::string_view text) {
    std::string line = "[channel] " + mask(text) + "\n";
    // One write per line, so lines of concurrent writers don't interleave.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace ChannelTrace

}  // namespace lumbra
