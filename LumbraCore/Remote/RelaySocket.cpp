#include "Remote/RelaySocket.h"

#include <utility>
#include <vector>

#include <glibmm/main.h>
#include <libsoup/soup.h>

namespace lumbra {

namespace {

constexpr unsigned connectTimeoutSeconds = 60;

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
    GCancellable* cancellable = g_cancellable_new();
    SoupMessage* message = nullptr;
    SoupWebsocketConnection* connection = nullptr;
    std::vector<std::string> waiting;  // sent before the socket opened
    std::optional<std::string> error;  // the last error the connection reported
    bool ended = false;

    ~State() {
        shutdown(1001);
        g_object_unref(cancellable);
        if (message) g_object_unref(message);
    }

    // No handler runs after this.
    void shutdown(unsigned short code) {
        ended = true;
        waiting.clear();
        g_cancellable_cancel(cancellable);
        if (!connection) return;
        g_signal_handlers_disconnect_by_data(connection, this);
        release(std::exchange(connection, nullptr), code);
    }

    void end(End how) {
        if (ended) return;
        ended = true;
        if (connection) {
            g_signal_handlers_disconnect_by_data(connection, this);
            release(std::exchange(connection, nullptr), 1001);
        }
        auto keep = shared_from_this();
        if (handlers.onEnd) handlers.onEnd(how);
    }

    void opened(SoupWebsocketConnection* made) {
        connection = made;
        soup_websocket_connection_set_max_incoming_payload_size(connection, maxMessageBytes);
        g_signal_connect(connection, "message", G_CALLBACK(&State::messageArrived), this);
        g_signal_connect(connection, "error", G_CALLBACK(&State::failed), this);
        g_signal_connect(connection, "closed", G_CALLBACK(&State::closed), this);
        for (const auto& text : waiting) soup_websocket_connection_send_text(connection, text.c_str());
        waiting.clear();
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

    static void messageArrived(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
        auto* state = static_cast<State*>(data);
        auto keep = state->shared_from_this();
        if (type != SOUP_WEBSOCKET_DATA_TEXT) {
            if (state->handlers.onBinary) state->handlers.onBinary();
            return;
        }
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (state->handlers.onText) state->handlers.onText(std::string(text ? text : "", size));
    }

    static void failed(SoupWebsocketConnection*, GError* error, gpointer data) {
        static_cast<State*>(data)->error = error->message;
    }

    static void closed(SoupWebsocketConnection* connection, gpointer data) {
        auto* state = static_cast<State*>(data);
        unsigned short code = soup_websocket_connection_get_close_code(connection);
        // A close code says more than the error a half-closed socket reports after it.
        std::string description = code          ? "The relay closed the connection (code " + std::to_string(code) + ")."
                                  : state->error ? *state->error
                                                 : std::string("The connection was lost.");
        state->end(End{std::move(description), code, 0, true});
    }
};

RelaySocket::RelaySocket(const std::string& url, const std::optional<std::string>& bearer, Handlers handlers)
    : state_(std::make_shared<State>()) {
    state_->handlers = std::move(handlers);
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

void RelaySocket::send(std::string text) {
    // A text message must be UTF-8 without NUL; anything else can't travel as one.
    if (state_->ended || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    if (!state_->connection) {
        state_->waiting.push_back(std::move(text));
        return;
    }
    if (soup_websocket_connection_get_state(state_->connection) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_send_text(state_->connection, text.c_str());
}

void RelaySocket::close(unsigned short code) { state_->shutdown(code); }

bool RelaySocket::isOpen() const { return state_->connection && !state_->ended; }

}  // namespace lumbra
