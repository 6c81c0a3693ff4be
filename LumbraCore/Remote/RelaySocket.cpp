#include "Remote/RelaySocket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <malloc.h>

#include <glibmm/main.h>
#include <libsoup/soup.h>

#include "Agent/WriteQueue.h"

namespace lumbra {

namespace {

// A certificate the system's authorities don't vouch for is taken when it verifies, for the
// relay's host, against the authority in `file` (tests only).
void trustForTests(SoupMessage* message, const char* file) {
    GTlsCertificate* authority = g_tls_certificate_new_from_file(file, nullptr);
    if (!authority) return;
    GUri* uri = soup_message_get_uri(message);
    GSocketConnectable* identity = g_network_address_new(g_uri_get_host(uri), static_cast<guint16>(g_uri_get_port(uri)));
    g_object_set_data_full(G_OBJECT(authority), "identity", identity, g_object_unref);
    g_signal_connect_data(
        message, "accept-certificate",
        G_CALLBACK(+[](SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer data) -> gboolean {
            auto* trusted = static_cast<GTlsCertificate*>(data);
            auto* host = static_cast<GSocketConnectable*>(g_object_get_data(G_OBJECT(trusted), "identity"));
            return g_tls_certificate_verify(peer, host, trusted) == 0;
        }),
        authority, +[](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
}

constexpr unsigned connectTimeoutSeconds = 60;
// The most a web-socket frame adds to its text: the library's copy of a text is this much
// longer.
constexpr std::size_t frameHeaderBytes = 14;
// A queue that held this much gives its memory back to the system once it is empty.
constexpr std::size_t trimAfter = std::size_t{8} << 20;
// The most of a text one write hands a TLS stream: one record (glib-networking sends one
// a write), however much room the socket has.
constexpr std::size_t tlsRecordBytes = std::size_t{16} << 10;

// One session for every relay socket of the process, on the main context.
SoupSession* sharedSession() {
    static SoupSession* session = [] {
        SoupSession* made = soup_session_new();
        soup_session_set_timeout(made, connectTimeoutSeconds);
        // Sealed texts don't compress; deflating them only costs time.
        soup_session_remove_feature_by_type(made, SOUP_TYPE_WEBSOCKET_EXTENSION_MANAGER);
        return made;
    }();
    return session;
}

}  // namespace

struct RelaySocket::State : std::enable_shared_from_this<State> {
    Handlers handlers;
    QueueLimits limits;
    std::size_t maxIncomingBytes = maxMessageBytes;
    // The most of a text one write of the library hands its stream: a plain socket takes
    // all it has room for.
    std::size_t writeTakes = SIZE_MAX;
    GCancellable* cancellable = g_cancellable_new();
    SoupMessage* message = nullptr;
    SoupWebsocketConnection* connection = nullptr;
    // Texts not handed to the web socket yet, each ended by a NUL (a text message holds
    // none).
    WriteQueue queue;
    // The frame of the text last handed to the library while the library may still hold
    // part of it; 0 once it has written it all.
    std::size_t handedOver = 0;
    std::size_t peak = 0;  // the most the queue held since it was last empty
    QueueLimits::Clock::time_point lastTaken;  // when the stream last took a text, or the queue filled
    std::optional<ChannelBudget::Member> member;
    GSource* roomWatch = nullptr;  // waits for the stream to take bytes again
    std::optional<std::string> error;  // the last error the connection reported
    // The message the library delivered last, held until the library lets go of it (its
    // delivery is over), so that it is handed on without a copy: on the next message, on
    // the end, or on the next turn of the loop, whichever comes first. Never more than one.
    GBytes* arrived = nullptr;
    gint arrivedType = 0;
    sigc::connection delivery;
    bool ended = false;
    bool silenced = false;  // the owner let go: no handler runs

    ~State() {
        shutdown(1001);
        g_object_unref(cancellable);
        if (message) g_object_unref(message);
    }

    void join() {
        if (!limits.budget) return;
        std::weak_ptr<State> weak = weak_from_this();
        member = limits.budget->join([weak] {
            if (auto state = weak.lock()) state->drop(overBudget);
        });
    }

    // The memory the texts not yet written hold, in the queue and in the library.
    std::size_t held() const { return queue.held() + handedOver; }

    void account() {
        if (member) limits.budget->hold(*member, held());
    }

    // Lets go of the connection and of everything waiting for it.
    void finish(unsigned short code) {
        ended = true;
        delivery.disconnect();
        g_clear_pointer(&arrived, g_bytes_unref);
        clearQueue();
        handedOver = 0;
        if (member) limits.budget->leave(*std::exchange(member, std::nullopt));
        if (roomWatch) {
            g_source_destroy(roomWatch);
            g_clear_pointer(&roomWatch, g_source_unref);
        }
        g_cancellable_cancel(cancellable);
        if (!connection) return;
        g_signal_handlers_disconnect_by_data(connection, this);
        release(std::exchange(connection, nullptr), code);
    }

    // No handler runs after this.
    void shutdown(unsigned short code) {
        silenced = true;
        finish(code);
    }

    void end(End how) {
        if (ended) return;
        finish(1001);
        auto keep = shared_from_this();
        if (handlers.onEnd) handlers.onEnd(how);
    }

    // Ends the connection from inside a send or the budget's round: the memory goes at
    // once, the owner hears of it on the next turn of the loop, ahead of idle work (a
    // streaming chat keeps the loop busy, and its phones should stop costing anything).
    void drop(const char* why) {
        if (ended) return;
        End how{why, 0, 0, connection != nullptr};
        finish(1001);
        std::weak_ptr<State> weak = weak_from_this();
        Glib::signal_idle().connect_once(
            [weak, how] {
                auto state = weak.lock();
                if (state && !state->silenced && state->handlers.onEnd) state->handlers.onEnd(how);
            },
            Glib::PRIORITY_DEFAULT);
    }

    void enqueue(const std::string& text) {
        queue.push(text, '\0');
        peak = std::max(peak, queue.held());
    }

    void clearQueue() {
        queue.clear();
        emptied();
    }

    // The blocks of a long queue leave holes in the heap that the allocator keeps for
    // itself; once the queue is empty they go back to the system.
    void emptied() {
        if (std::exchange(peak, 0) >= trimAfter) malloc_trim(0);
    }

    GPollableOutputStream* output() const {
        return G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(soup_websocket_connection_get_io_stream(connection)));
    }

    // Whether the web socket's stream takes bytes now.
    bool writable() const {
        return connection && !ended && soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN &&
               g_pollable_output_stream_is_writable(output());
    }

    // Whether the library can take the next text: it has written every text before it, and
    // its stream takes bytes.
    bool ready() const { return handedOver == 0 && writable(); }

    // The library copies `text` into a frame of its own and makes one write of it at once,
    // the rest one write a turn of the loop while the stream has room; frames it gets
    // meanwhile wait in a queue it reports to nobody. So it gets one text at a time, which
    // counts until its writes are over.
    void hand(const char* text, std::size_t size) {
        soup_websocket_connection_send_text(connection, text);
        handedOver = size + frameHeaderBytes;
        lastTaken = limits.now();
        wrote();
    }

    // A write of the library left the stream with room, so it took what one write takes
    // of the frame: the whole rest on a plain socket, a record over TLS.
    void wrote() {
        if (writable()) handedOver -= std::min(handedOver, writeTakes);
    }

    // Hands the library the waiting texts one by one as it writes them, and waits for room
    // for the rest.
    void pump() {
        if (!connection || ended) return;
        if (!queue.empty() && soup_websocket_connection_get_state(connection) != SOUP_WEBSOCKET_STATE_OPEN) {
            // Closing: nothing more goes out, and the end is on its way.
            clearQueue();
        }
        while (!queue.empty() && ready()) {
            const char* text = queue.front().data();
            const std::size_t size = std::char_traits<char>::length(text);
            hand(text, size);
            queue.take(size + 1);
        }
        if (queue.empty()) emptied();
        account();
        if (ended || (queue.empty() && !handedOver) || roomWatch) return;
        roomWatch = g_pollable_output_stream_create_source(output(), nullptr);
        g_source_set_callback(roomWatch, G_SOURCE_FUNC(&State::roomCame), this, nullptr);
        g_source_attach(roomWatch, g_main_context_get_thread_default());
    }

    // Runs after the library's own turn on the same room, attached before this watch: a
    // stream with room now has taken the rest of the text it held.
    static gboolean roomCame(GObject*, gpointer data) {
        auto* state = static_cast<State*>(data);
        auto keep = state->shared_from_this();
        g_clear_pointer(&state->roomWatch, g_source_unref);
        state->wrote();
        state->pump();
        return G_SOURCE_REMOVE;
    }

    void opened(SoupWebsocketConnection* made) {
        connection = made;
        soup_websocket_connection_set_max_incoming_payload_size(connection, maxIncomingBytes);
        if (soup_message_get_tls_peer_certificate(message)) writeTakes = tlsRecordBytes;
        g_signal_connect(connection, "message", G_CALLBACK(&State::messageArrived), this);
        g_signal_connect(connection, "error", G_CALLBACK(&State::failed), this);
        g_signal_connect(connection, "closed", G_CALLBACK(&State::closed), this);
        pump();
        auto keep = shared_from_this();
        if (handlers.onOpen) handlers.onOpen();
    }

    static void connected(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
        GError* error = nullptr;
        SoupWebsocketConnection* made = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
        auto state = weak->lock();
        if (!state || state->ended) {
            if (made) release(made, 1001);
            g_clear_error(&error);
            return;
        }
        if (!made) {
            End how{error ? error->message : "The connection failed.", 0, soup_message_get_status(state->message), false};
            g_clear_error(&error);
            state->end(std::move(how));
            return;
        }
        state->opened(made);
    }

    // The library holds a text twice while it delivers it: in the room it read it into and
    // in the message. Handled during the delivery, a text would cost a third copy before
    // anything of it is read; handed on after it, it is the message's own bytes.
    static void messageArrived(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
        auto* state = static_cast<State*>(data);
        auto keep = state->shared_from_this();
        state->deliver();
        if (state->ended) return;
        state->arrived = g_bytes_ref(bytes);
        state->arrivedType = type;
        std::weak_ptr<State> weak = state->weak_from_this();
        state->delivery = Glib::signal_idle().connect(
            [weak] {
                if (auto later = weak.lock()) later->deliver();
                return false;
            },
            Glib::PRIORITY_DEFAULT);
    }

    // Hands the owner the message that arrived last, if any.
    void deliver() {
        delivery.disconnect();
        GBytes* bytes = std::exchange(arrived, nullptr);
        if (!bytes) return;
        auto keep = shared_from_this();
        if (arrivedType != SOUP_WEBSOCKET_DATA_TEXT) {
            g_bytes_unref(bytes);
            if (handlers.onBinary) handlers.onBinary();
            return;
        }
        // The only reference left: the bytes are taken as they are, not copied.
        GByteArray* array = g_bytes_unref_to_array(bytes);
        const std::size_t size = array->len;
        g_byte_array_set_size(array, static_cast<guint>(size + Text::padding));
        std::memset(array->data + size, 0, Text::padding);
        Text text(array, size);
        if (handlers.onText) handlers.onText(std::move(text));
    }

    static void failed(SoupWebsocketConnection*, GError* error, gpointer data) {
        static_cast<State*>(data)->error = error->message;
    }

    static void closed(SoupWebsocketConnection* connection, gpointer data) {
        auto* state = static_cast<State*>(data);
        auto keep = state->shared_from_this();
        // What came before the end is handled before it.
        state->deliver();
        if (state->ended) return;
        unsigned short code = soup_websocket_connection_get_close_code(connection);
        // A close code says more than the error a half-closed socket reports after it.
        std::string description = code          ? "The relay closed the connection (code " + std::to_string(code) + ")."
                                  : state->error ? *state->error
                                                 : std::string("The connection was lost.");
        state->end(End{std::move(description), code, 0, true});
    }
};

RelaySocket::RelaySocket(const std::string& url, const std::optional<std::string>& bearer, Handlers handlers,
                         QueueLimits limits, std::size_t maxIncomingBytes)
    : state_(std::make_shared<State>()) {
    state_->handlers = std::move(handlers);
    state_->limits = std::move(limits);
    state_->maxIncomingBytes = maxIncomingBytes;
    state_->join();
    state_->message = soup_message_new("GET", url.c_str());
    if (!state_->message) {
        std::weak_ptr<State> weak = state_;
        Glib::signal_idle().connect_once([weak] {
            if (auto state = weak.lock()) state->end(End{"That address can't be used for a web socket.", 0, 0, false});
        });
        return;
    }
    if (bearer)
        soup_message_headers_replace(soup_message_get_request_headers(state_->message), "Authorization",
                                     ("Bearer " + *bearer).c_str());
    if (const char* file = std::getenv(testAuthorityVariable); file && *file) trustForTests(state_->message, file);
    soup_session_websocket_connect_async(sharedSession(), state_->message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         state_->cancellable, &State::connected, new std::weak_ptr<State>(state_));
}

void RelaySocket::release(SoupWebsocketConnection* connection, unsigned short code) {
    auto unrefWhenClosed = [connection] {
        g_signal_connect(connection, "closed",
                         G_CALLBACK(+[](SoupWebsocketConnection* closed, gpointer) { g_object_unref(closed); }), nullptr);
    };
    switch (soup_websocket_connection_get_state(connection)) {
        case SOUP_WEBSOCKET_STATE_OPEN:
            unrefWhenClosed();
            soup_websocket_connection_close(connection, code, nullptr);
            break;
        case SOUP_WEBSOCKET_STATE_CLOSING:
            unrefWhenClosed();
            break;
        case SOUP_WEBSOCKET_STATE_CLOSED:
            g_object_unref(connection);
            break;
    }
}

RelaySocket::~RelaySocket() { state_->shutdown(1001); }

RelaySocket::Text::~Text() { release(); }

std::string_view RelaySocket::Text::view() const {
    return bytes_ ? std::string_view(reinterpret_cast<const char*>(bytes_->data), size_) : std::string_view();
}

std::span<char> RelaySocket::Text::bytes() {
    return bytes_ ? std::span<char>(reinterpret_cast<char*>(bytes_->data), size_) : std::span<char>();
}

void RelaySocket::Text::release() {
    if (bytes_) g_byte_array_unref(std::exchange(bytes_, nullptr));
    size_ = 0;
}

void RelaySocket::send(std::string text) {
    // A text message must be UTF-8 without NUL; anything else can't travel as one.
    if (state_->ended || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    State& state = *state_;
    auto stalled = [&] {
        return state.limits.stalled(state.held(), state.queue.growth(text.size() + 1), state.lastTaken);
    };
    // Our own loop may have been busy while the stream drained: ask it before judging.
    if (stalled()) state.pump();
    if (stalled()) {
        state.drop(stoppedReading);
        return;
    }
    if (state.queue.empty()) {
        // A relay that keeps up gets each text at once, without a copy.
        if (state.ready()) {
            state.hand(text.c_str(), text.size());
            state.pump();
            return;
        }
        // The wait for the relay to take bytes starts with the first text queued.
        state.lastTaken = state.limits.now();
    }
    state.enqueue(text);
    state.pump();
}

void RelaySocket::close(unsigned short code) { state_->shutdown(code); }

bool RelaySocket::isOpen() const { return state_->connection && !state_->ended; }

std::size_t RelaySocket::queuedBytes() const { return state_->held(); }

}  // namespace lumbra
