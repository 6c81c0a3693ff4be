#include "Agent/LineChannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <giomm/error.h>
#include <giomm/init.h>
#include <giomm/socketclient.h>
#include <glibmm/main.h>
#include <glibmm/regex.h>

#include "Agent/AgentSocket.h"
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

}  // namespace

LineConnection::LineConnection(Glib::RefPtr<Gio::SocketConnection> connection, Limits limits)
    : connection_(std::move(connection)),
      limits_(limits),
      cancellable_(newCancellable()),
      readBuffer_(std::make_shared<std::vector<char>>(readSize)) {}

LineConnection::LineConnection(std::filesystem::path socketPath, Limits limits)
    : socketPath_(std::move(socketPath)),
      limits_(limits),
      cancellable_(newCancellable()),
      readBuffer_(std::make_shared<std::vector<char>>(readSize)) {}

LineConnection::~LineConnection() = default;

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
    if (connection_) {
        // Accepted connections are ready at once; the first read waits until the owner
        // has heard onReady, so no message ever comes before it.
        later([](LineConnection& self) { self.becomeReady(); });
        return;
    }
    trace("state connecting to " + socketPath_.string());
    Glib::RefPtr<Gio::UnixSocketAddress> address;
    try {
        address = AgentSocket::address(socketPath_);
    } catch (const AgentSocketError& error) {
        trace(std::string("state failed: ") + error.what());
        close("failed");
        return;
    }
    auto client = Gio::SocketClient::create();
    std::weak_ptr<LineConnection> weak = weak_from_this();
    client->connect_async(address, cancellable_, [weak, client](const Glib::RefPtr<Gio::AsyncResult>& result) {
        Glib::RefPtr<Gio::SocketConnection> connection;
        std::string failure;
        try {
            connection = client->connect_finish(result);
        } catch (const Glib::Error& error) {
            failure = error.what();
        }
        auto self = weak.lock();
        if (!self || self->detached_ || self->closed_) return;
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
    read();
    flush();  // what the owner sent while connecting
}

void LineConnection::read() {
    auto stream = connection_->get_input_stream();
    auto buffer = readBuffer_;  // outlives this object while the read is pending
    std::weak_ptr<LineConnection> weak = weak_from_this();
    stream->read_async(
        buffer->data(), buffer->size(),
        [weak, buffer, stream](const Glib::RefPtr<Gio::AsyncResult>& result) {
            gssize count = 0;
            std::string failure;
            try {
                count = stream->read_finish(result);
            } catch (const Glib::Error& error) {
                failure = error.what();
                count = -1;
            }
            auto self = weak.lock();
            if (!self || self->detached_ || self->closed_) return;
            if (count < 0) {
                trace("state failed: read: " + failure);
                self->close("failed");
                return;
            }
            if (count > 0) self->consume(static_cast<std::size_t>(count));
            if (self->detached_ || self->closed_) return;
            if (count == 0) {
                self->close("end of stream");
                return;
            }
            self->read();
        },
        cancellable_);
}

void LineConnection::consume(std::size_t count) {
    std::size_t scanFrom = buffer_.size();
    buffer_.append(readBuffer_->data(), count);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    bool overLong = false;
    for (std::size_t end = buffer_.find('\n', scanFrom); end != std::string::npos; end = buffer_.find('\n', end + 1)) {
        if (end - start > limits_.maxLineBytes) {
            overLong = true;
            break;
        }
        lines.emplace_back(buffer_.data() + start, end - start);
        start = end + 1;
    }
    if (buffer_.size() - start > limits_.maxLineBytes) overLong = true;
    if (!lines.empty()) receive(lines);
    if (closed_ || detached_) return;
    if (overLong) {
        // Only this connection pays for a peer that never ends its line.
        trace("line longer than " + sizeText(limits_.maxLineBytes));
        close("line too long");
        return;
    }
    buffer_.erase(0, start);
    // Don't hold on to the room a rare huge message needed.
    if (buffer_.empty() && buffer_.capacity() > 4 * readSize) std::string().swap(buffer_);
}

void LineConnection::sendLine(std::string_view line) {
    if (closed_ || detached_) return;
    const std::size_t bytes = line.size() + 1;
    if (queued_ > 0 && queued_ + bytes > limits_.maxQueuedBytes) {
        // The peer stopped reading: drop it rather than hold ever more in memory.
        trace("write queue over " + sizeText(limits_.maxQueuedBytes));
        close("peer stopped reading");
        return;
    }
    if (queue_.empty() || queue_.back().size() + bytes > queue_.back().capacity()) {
        queue_.emplace_back();
        queue_.back().reserve(std::max(bytes, writeBlock));
    }
    queue_.back() += line;
    queue_.back() += '\n';
    queued_ += bytes;
    if (flushScheduled_) return;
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
    switch (sendQueued(failure)) {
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
    auto socket = connection_->get_socket();
    while (!queue_.empty()) {
        std::string& front = queue_.front();
        try {
            auto taken = static_cast<std::size_t>(
                socket->send_with_blocking(front.data() + frontTaken_, front.size() - frontTaken_, false));
            frontTaken_ += taken;
            queued_ -= taken;
        } catch (const Gio::Error& error) {
            if (error.code() == Gio::Error::WOULD_BLOCK) return Sent::full;
            failure = error.what();
            return Sent::failed;
        } catch (const Glib::Error& error) {
            failure = error.what();
            return Sent::failed;
        }
        if (frontTaken_ < front.size()) continue;
        queue_.pop_front();
        frontTaken_ = 0;
    }
    return Sent::all;
}

void LineConnection::close(std::string_view reason) {
    if (closed_ || detached_) return;
    closed_ = true;
    trace("state closed: " + std::string(reason));
    cancellable_->cancel();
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
    queued_ = 0;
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
