// stand-in-relay [--record FILE] [--tls CERTIFICATE KEY]
//
// A stand-in for the relay service on 127.0.0.1, for tests and benchmarks: see
// README.md for the endpoints, the record and the fault switches read from standard
// input.

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Remote/RelayAccess.h"
#include "Remote/RelaySocket.h"
#include "Support/JSONValue.h"

using namespace lumbra;

namespace {

// The clock starts at the first call, which is why main calls this once before serving: times in
// the record then count from startup and not from the first entry. GLib's microseconds become
// fractional milliseconds.
double millisecondsSinceStart() {
    static const auto start = g_get_monotonic_time();
    return double(g_get_monotonic_time() - start) / 1000.0;
}

// Every line of the record, flushed at once so tests can read it while the relay runs.
class Record {
public:
    // Appends, so an existing record is kept. Without --record, or if the file can't be opened,
    // `file_` stays null and write does nothing.
    void open(const char* path) { file_ = std::fopen(path, "a"); }
    void write(JSONValue::Object entry) {
        if (!file_) return;
        entry["t"] = JSONValue(millisecondsSinceStart());
        std::string line = JSONValue(std::move(entry)).line() + "\n";
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }

private:
    std::FILE* file_ = nullptr;
};

// An entry outlives its link: it stays in `relay.macs` while the computer is offline, so the id
// remains bound to its first secret and a pointer from macOf stays valid.
struct Mac {
    std::string secret;
    std::vector<std::string> access;
    SoupWebsocketConnection* socket = nullptr;  // the registered link; null while offline
};

struct Phone {
    std::string relayID;
    // A reference of the relay's own, taken in phoneConnected and handed to RelaySocket::release
    // in phoneGone.
    SoupWebsocketConnection* socket = nullptr;
};

// A fault waiting for the next data text in one direction.
struct Fault {
    enum class Kind { none, tamper, replay, reorder, binary };
    Kind kind = Kind::none;
    // reorder: the held text and where it goes.
    std::optional<std::pair<std::string, std::string>> held;  // (conn, text)
};

struct Relay {
    Record record;
    std::map<std::string, Mac> macs;                       // by relay id
    // A socket that has connected but not yet registered is missing here, and that is how
    // macMessage tells the two apart.
    std::map<SoupWebsocketConnection*, std::string> links;  // link socket → relay id once registered
    std::map<std::string, Phone> phones;                   // by connection id
    // Only ever counted up, so a late message for an ended connection finds no phone instead of
    // reaching a newer one.
    unsigned nextConn = 1;
    // How many coming computer connections daemonCheck still turns away; set by "drop-mac".
    unsigned refuseMacs = 0;
    Fault toMac, toPhone;
};

Relay relay;
// The data of the signal handlers of phone sockets, to disconnect them by.
int phoneHandlers;

// A null socket stands for an offline computer, and one that is closing takes no more messages; in
// both cases the text is dropped.
void send(SoupWebsocketConnection* socket, const std::string& text) {
    if (socket && soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_send_text(socket, text.c_str());
}

void close(SoupWebsocketConnection* socket, unsigned short code) {
    if (socket && soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(socket, code, nullptr);
}

Mac* macOf(const std::string& relayID) {
    auto found = relay.macs.find(relayID);
    return found == relay.macs.end() ? nullptr : &found->second;
}

void tellMac(const std::string& relayID, const JSONValue& message) {
    if (Mac* mac = macOf(relayID)) send(mac->socket, message.line());
}

// --- Data in both directions, through the fault switches ----------------------------

void deliverToMac(const std::string& conn, const std::string& text) {
    // The phone may have left before its text is delivered, above all a text held back for
    // reordering; then there is nobody to attribute it to and it is dropped. The computer gets the
    // text in an envelope naming the connection, while deliverToPhone sends it bare.
    auto found = relay.phones.find(conn);
    if (found == relay.phones.end()) return;
    tellMac(found->second.relayID, JSONValue::object({{"type", "data"}, {"conn", conn}, {"text", text}}));
}

void deliverToPhone(const std::string& conn, const std::string& text) {
    auto found = relay.phones.find(conn);
    if (found != relay.phones.end()) send(found->second.socket, text);
}

// A phone's message as raw bytes instead of text.
void deliverBinaryToPhone(const std::string& conn, const std::string& text) {
    auto found = relay.phones.find(conn);
    if (found == relay.phones.end()) return;
    SoupWebsocketConnection* socket = found->second.socket;
    if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_send_binary(socket, text.data(), text.size());
}

// Passes one text on, applying the fault armed for its direction. For a reorder the first text is
// held and nothing is sent; the next text finds the kind back at `none`, is delivered, and the
// held one follows it, so A, B arrives as B, A. The held text keeps its own connection id, so the
// two may belong to different phones.
void carry(Fault& fault, const std::string& conn, std::string text,
           void (*deliver)(const std::string&, const std::string&)) {
    // The switch is cleared as it is read, so one command spoils one text and the traffic after it
    // flows normally.
    switch (std::exchange(fault.kind, Fault::Kind::none)) {
        case Fault::Kind::none:
            deliver(conn, text);
            break;
        case Fault::Kind::tamper: {
            // Changes exactly one character and keeps the length: "abcd" becomes "abAd". An 'A' in
            // the middle becomes 'B', so a text that isn't empty always differs from what was
            // sent.
            std::size_t at = text.size() / 2;
            if (!text.empty()) text[at] = text[at] == 'A' ? 'B' : 'A';
            deliver(conn, text);
            break;
        }
        case Fault::Kind::replay:
            deliver(conn, text);
            deliver(conn, text);
            break;
        case Fault::Kind::reorder:
            fault.held = {conn, std::move(text)};
            return;
        case Fault::Kind::binary:
            // Only phones take raw bytes from the relay; the computer's link never does.
            if (deliver == deliverToPhone)
                deliverBinaryToPhone(conn, text);
            else
                deliver(conn, text);
            break;
    }
    if (fault.held) {
        auto [heldConn, heldText] = std::move(*fault.held);
        fault.held.reset();
        deliver(heldConn, heldText);
    }
}

// --- Phones --------------------------------------------------------------------------

void phoneGone(const std::string& conn, unsigned short code) {
    auto found = relay.phones.find(conn);
    if (found == relay.phones.end()) return;
    // Copied because erasing the entry destroys it, while the relay id and socket are still needed
    // below.
    Phone phone = found->second;
    relay.phones.erase(found);
    relay.record.write({{"event", "phone-gone"}, {"conn", conn}, {"code", code}});
    tellMac(phone.relayID, JSONValue::object({{"type", "close"}, {"conn", conn}}));
    // Disconnected before the release, so that closing the socket doesn't lead back here through
    // phoneClosed.
    g_signal_handlers_disconnect_by_data(phone.socket, &phoneHandlers);
    RelaySocket::release(phone.socket, code);
}

// Looks through all phones for the socket. Real ids start with "c", so an empty string can only
// mean that the socket has no entry.
std::string phoneConn(SoupWebsocketConnection* socket) {
    for (const auto& [conn, phone] : relay.phones)
        if (phone.socket == socket) return conn;
    return {};
}

void phoneMessage(SoupWebsocketConnection* socket, gint type, GBytes* bytes, gpointer) {
    std::string conn = phoneConn(socket);
    if (conn.empty() || type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", size);
    // Recorded before the fault switches apply, so the record shows what the phone sent, not what
    // the computer received.
    relay.record.write({{"from", "phone"}, {"conn", conn}, {"text", text}});
    carry(relay.toMac, conn, std::move(text), deliverToMac);
}

void phoneClosed(SoupWebsocketConnection* socket, gpointer) {
    std::string conn = phoneConn(socket);
    if (!conn.empty()) phoneGone(conn, soup_websocket_connection_get_close_code(socket));
}

// "/v1/connect/abc" gives "abc". Any other path gives an empty id, which registerMac never
// accepts, so admission answers it with 404.
std::string relayIDOf(const char* path) {
    constexpr std::string_view prefix = "/v1/connect/";
    std::string_view rest = path ? path : "";
    return rest.starts_with(prefix) ? std::string(rest.substr(prefix.size())) : std::string();
}

// Admission before the web-socket handshake: the status the phone gets, or 0 to let it
// through.
unsigned admission(SoupServerMessage* message, const std::string& relayID, std::string* accessHash) {
    // The order decides the answer: an unknown id is 404, a known but offline computer is 503
    // whatever the token, and only then does a missing or unlisted token give 401.
    Mac* mac = macOf(relayID);
    if (!mac) return 404;
    if (!mac->socket) return 503;
    const char* header =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
    std::string_view bearer = header ? header : "";
    // The scheme and its space are the 7 characters cut off below. The computer supplies hashes,
    // so the token is hashed before it is compared, and the hash is handed back even on refusal so
    // phoneCheck can record it.
    if (!bearer.starts_with("Bearer ")) return 401;
    *accessHash = RelayAccess::hash(bearer.substr(7));
    if (std::find(mac->access.begin(), mac->access.end(), *accessHash) == mac->access.end()) return 401;
    return 0;
}

void phoneCheck(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    std::string relayID = relayIDOf(path);
    std::string accessHash;
    unsigned status = admission(message, relayID, &accessHash);
    // With no status set, libsoup goes on to the web-socket handshake; a status set here ends the
    // request as a plain HTTP answer.
    if (status == 0) return;
    relay.record.write({{"event", "phone-connect"}, {"relay", relayID}, {"status", status}, {"accessHash", accessHash}});
    soup_server_message_set_status(message, status, nullptr);
}

void phoneConnected(SoupServer*, SoupServerMessage*, const char* path, SoupWebsocketConnection* socket, gpointer) {
    std::string relayID = relayIDOf(path);
    Mac* mac = macOf(relayID);
    // The computer may have gone since admission looked. The handshake is already done, so the
    // phone gets a close code instead of an HTTP status.
    if (!mac || !mac->socket) {
        close(socket, 4503);
        return;
    }
    std::string conn = "c" + std::to_string(relay.nextConn++);
    // libsoup lends the socket for this callback only, so the relay takes a reference to keep the
    // connection alive.
    relay.phones[conn] = Phone{relayID, SOUP_WEBSOCKET_CONNECTION(g_object_ref(socket))};
    soup_websocket_connection_set_max_incoming_payload_size(socket, RelaySocket::maxMessageBytes);
    g_signal_connect(socket, "message", G_CALLBACK(phoneMessage), &phoneHandlers);
    g_signal_connect(socket, "closed", G_CALLBACK(phoneClosed), &phoneHandlers);
    relay.record.write({{"event", "phone-connect"}, {"relay", relayID}, {"status", 101}, {"conn", conn}});
    // Sent before control returns to the main loop, so the computer hears "open" before any data
    // of this connection.
    tellMac(relayID, JSONValue::object({{"type", "open"}, {"conn", conn}}));
}

// --- Computers -------------------------------------------------------------------------

void closePhonesOf(const std::string& relayID, unsigned short code) {
    // The ids are gathered first because phoneGone erases from `relay.phones`, which would
    // invalidate an iterator standing on the erased entry.
    std::vector<std::string> ending;
    for (const auto& [conn, phone] : relay.phones)
        if (phone.relayID == relayID) ending.push_back(conn);
    for (const auto& conn : ending) phoneGone(conn, code);
}

// A computer counts as gone from the moment the relay drops it, not once the closing
// handshake ends: a phone arriving in between is refused as offline.
void unlinkMac(SoupWebsocketConnection* socket) {
    // A link that never registered, or was already unlinked, ends here. So "drop-mac" can unlink
    // at once and macGone can call this again when the socket really closes.
    auto link = relay.links.find(socket);
    if (link == relay.links.end()) return;
    std::string relayID = link->second;
    relay.links.erase(link);
    Mac* mac = macOf(relayID);
    if (mac && mac->socket == socket) {
        // Cleared before the phones are closed, so no "close" messages are sent to the link being
        // dropped.
        mac->socket = nullptr;
        closePhonesOf(relayID, 4503);
    }
}

void macGone(SoupWebsocketConnection* socket) {
    unlinkMac(socket);
    relay.record.write({{"event", "mac-gone"}, {"code", soup_websocket_connection_get_close_code(socket)}});
    // `&relay` is the data macConnected gave both handlers, so this one call removes them before
    // the reference is released.
    g_signal_handlers_disconnect_by_data(socket, &relay);
    RelaySocket::release(socket, 1000);
}

void refuse(SoupWebsocketConnection* socket, const std::string& message) {
    // The reason goes out first, since send skips a socket that is already closing.
    send(socket, JSONValue::object({{"type", "error"}, {"code", "unauthorized"}, {"message", message}}).line());
    close(socket, 1008);
}

void registerMac(SoupWebsocketConnection* socket, const JSONValue& message) {
    const std::string* id = message["id"].stringIf();
    const std::string* secret = message["secret"].stringIf();
    if (message["protocol"].integer() != 1 || !id || id->empty() || !secret || secret->empty())
        return refuse(socket, "This isn't a registration the relay understands.");
    // The first registration claims the id with its secret. A later one leaves the stored entry
    // untouched and must bring the same secret, even if the first computer is offline by then.
    auto [entry, claimed] = relay.macs.try_emplace(*id, Mac{*secret, {}, nullptr});
    Mac& mac = entry->second;
    if (!claimed && mac.secret != *secret) return refuse(socket, "This relay id belongs to another computer.");
    if (mac.socket && mac.socket != socket) {
        // The newer link wins; the older one's phones end with it.
        closePhonesOf(*id, 4503);
        // Erased before the close, so that when the old socket reports its end, unlinkMac finds
        // nothing and the new link stays registered.
        relay.links.erase(mac.socket);
        close(mac.socket, 4000);
    }
    mac.socket = socket;
    // A registration without an access array keeps the list from before; with one, the list is
    // replaced whole and entries that aren't strings are skipped.
    if (auto* access = message["access"].array())
        for (mac.access.clear(); const auto& digest : *access)
            if (const auto* text = digest.stringIf()) mac.access.push_back(*text);
    relay.links[socket] = *id;
    send(socket, R"({"type":"registered"})");
}

void macMessage(SoupWebsocketConnection* socket, gint type, GBytes* bytes, gpointer) {
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", size);
    // Written before parsing, so text the relay can't understand is in the record too.
    relay.record.write({{"from", "mac"}, {"text", text}});
    auto message = JSONValue::parse(text).value_or(JSONValue());
    const std::string* kind = message["type"].stringIf();
    if (!kind) return;
    auto link = relay.links.find(socket);
    // Handled before the link check because registering is what creates the link; any other typed
    // message from an unregistered socket is refused and the socket closed.
    if (*kind == "register") return registerMac(socket, message);
    if (link == relay.links.end()) return refuse(socket, "Register first.");
    Mac* mac = macOf(link->second);
    const std::string* conn = message["conn"].stringIf();
    if (*kind == "update") {
        // The new list counts from the next admission on. Phones already connected stay, even if
        // their hash is no longer in it.
        if (auto* access = message["access"].array())
            for (mac->access.clear(); const auto& digest : *access)
                if (const auto* digestText = digest.stringIf()) mac->access.push_back(*digestText);
    } else if (*kind == "data" && conn && message["text"].stringIf()) {
        auto phone = relay.phones.find(*conn);
        // A computer reaches only phones connected under its own id. An unknown connection is
        // ignored, as the phone may have left while the message was on its way.
        if (phone != relay.phones.end() && phone->second.relayID == link->second)
            carry(relay.toPhone, *conn, *message["text"].stringIf(), deliverToPhone);
    } else if (*kind == "close" && conn) {
        auto phone = relay.phones.find(*conn);
        if (phone != relay.phones.end() && phone->second.relayID == link->second) phoneGone(*conn, 1000);
    }
}

void macClosed(SoupWebsocketConnection* socket, gpointer) { macGone(socket); }

void daemonCheck(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
    // After "drop-mac 2" the next two connections get 503 and the third passes.
    if (relay.refuseMacs == 0) return;
    --relay.refuseMacs;
    relay.record.write({{"event", "mac-connect"}, {"status", 503}});
    soup_server_message_set_status(message, 503, nullptr);
}

void macConnected(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket, gpointer) {
    // This reference is kept until macGone. The link can't receive phones yet: that begins with
    // its "register" message.
    g_object_ref(socket);
    soup_websocket_connection_set_max_incoming_payload_size(socket, RelaySocket::maxMessageBytes);
    g_signal_connect(socket, "message", G_CALLBACK(macMessage), &relay);
    g_signal_connect(socket, "closed", G_CALLBACK(macClosed), &relay);
    relay.record.write({{"event", "mac-connect"}, {"status", 101}});
}

// --- Fault switches ----------------------------------------------------------------------

Fault* direction(const std::string& word) {
    if (word == "to-mac") return &relay.toMac;
    if (word == "to-phone") return &relay.toPhone;
    return nullptr;
}

std::string command(const std::string& line) {
    // "close-phone 4000 c2" splits into "close-phone" and "4000 c2". Without a space the whole
    // line is the verb and the rest is empty.
    std::string verb = line.substr(0, line.find(' '));
    std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
    auto everyMac = [](const std::string& text) {
        for (const auto& [id, mac] : relay.macs) send(mac.socket, text);
    };
    if (verb == "error") {
        everyMac(JSONValue::object({{"type", "error"}, {"message", rest}}).line());
    } else if (verb == "error-code") {
        everyMac(JSONValue::object({{"type", "error"}, {"code", rest}}).line());
    } else if (verb == "error-none") {
        everyMac(R"({"type":"error","code":503})");
    } else if (verb == "to-mac") {
        everyMac(rest);
    } else if (verb == "drop-mac") {
        // Set before the links are dropped, so a computer that reconnects at once already meets
        // the refusal. A count that isn't a number throws here, before any link is touched, and
        // readCommand answers with the error.
        relay.refuseMacs = rest.empty() ? 0 : unsigned(std::stoul(rest));
        // Copied because unlinkMac erases from `relay.links`.
        std::vector<SoupWebsocketConnection*> links;
        for (const auto& [socket, id] : relay.links) links.push_back(socket);
        for (auto* socket : links) {
            unlinkMac(socket);
            close(socket, 1011);
        }
    } else if (verb == "close-phone") {
        auto space = rest.find(' ');
        auto code = static_cast<unsigned short>(std::stoul(rest.substr(0, space)));
        // Without a connection id after the code, every phone is closed.
        std::string only = space == std::string::npos ? std::string() : rest.substr(space + 1);
        std::vector<std::string> ending;
        for (const auto& [conn, phone] : relay.phones)
            if (only.empty() || conn == only) ending.push_back(conn);
        for (const auto& conn : ending) phoneGone(conn, code);
    } else if (verb == "tamper" || verb == "replay" || verb == "reorder" || verb == "binary") {
        Fault* fault = direction(rest);
        if (!fault) return "error: which direction?";
        // Arming replaces a fault still waiting in the same direction; it doesn't touch a text
        // already held.
        fault->kind = verb == "tamper"   ? Fault::Kind::tamper
                      : verb == "replay" ? Fault::Kind::replay
                      : verb == "reorder" ? Fault::Kind::reorder
                                          : Fault::Kind::binary;
    } else {
        return "error: unknown command " + verb;
    }
    return "ok";
}

// Like a relay on a network that stalls: nothing more is read from any connection, and
// none is closed, until the line "resume".
void stallUntilResumed(GDataInputStream* input) {
    // The reads below block the main loop's only thread, and that is the stall: libsoup gets no
    // turn to read, write or close. This "ok" must be printed here because readCommand answers
    // only after the return.
    std::cout << "ok" << std::endl;
    for (;;) {
        char* line = g_data_input_stream_read_line_utf8(input, nullptr, nullptr, nullptr);
        if (!line) std::exit(0);
        // Any other line is answered with an error and dropped, not kept for later, so every line
        // still gets one answer.
        const bool resume = std::string_view(line) == "resume";
        g_free(line);
        if (resume) return;
        std::cout << "error: stalled until resume" << std::endl;
    }
}

void readCommand(GObject* source, GAsyncResult* result, gpointer) {
    auto* input = G_DATA_INPUT_STREAM(source);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(input, result, &length, nullptr);
    if (!line) std::exit(0);  // the end of input ends the relay
    std::string answer = "ok";
    if (std::string_view(line) == "stall") {
        stallUntilResumed(input);  // "ok" for the stall; this one is for "resume"
    } else {
        // Catches what std::stoul throws for a bad number, so a mistyped command gets an error
        // line and the relay keeps running.
        try {
            answer = command(line);
        } catch (const std::exception& error) {
            answer = std::string("error: ") + error.what();
        }
    }
    g_free(line);
    std::cout << answer << std::endl;
    // The next read is asked for only after the answer is out, so commands run one at a time and
    // answers come in the order of the lines.
    g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, nullptr, readCommand, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const char* certificateFile = nullptr;
    const char* keyFile = nullptr;
    // An option counts only if its values follow: one for --record, two for --tls. Anything else
    // is skipped without a message.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string option = argv[i];
        if (option == "--record") {
            relay.record.open(argv[++i]);
        } else if (option == "--tls" && i + 2 < argc) {
            certificateFile = argv[++i];
            keyFile = argv[++i];
        }
    }
    millisecondsSinceStart();

    GError* error = nullptr;
    GTlsCertificate* certificate = nullptr;
    if (certificateFile && !(certificate = g_tls_certificate_new_from_files(certificateFile, keyFile, &error))) {
        std::cerr << "stand-in-relay: can't read the certificate: " << error->message << std::endl;
        return 1;
    }
    SoupServer* server = soup_server_new("tls-certificate", certificate, nullptr);
    // The plain handler and the web-socket handler share a path: the plain one runs first and can
    // refuse, and the other runs only if no status was set. A libsoup path also covers what lies
    // below it, so "/v1/connect" takes "/v1/connect/abc".
    soup_server_add_handler(server, "/v1/daemon", daemonCheck, nullptr, nullptr);
    soup_server_add_websocket_handler(server, "/v1/daemon", nullptr, nullptr, macConnected, nullptr, nullptr);
    soup_server_add_handler(server, "/v1/connect", phoneCheck, nullptr, nullptr);
    soup_server_add_websocket_handler(server, "/v1/connect", nullptr, nullptr, phoneConnected, nullptr, nullptr);
    const auto listening = certificate ? SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS)
                                       : SOUP_SERVER_LISTEN_IPV4_ONLY;
    // Port 0 lets the system choose a free port, so several relays can run side by side; the port
    // is read back below.
    if (!soup_server_listen_local(server, 0, listening, &error)) {
        std::cerr << "stand-in-relay: can't listen: " << error->message << std::endl;
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    int port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // The first line of output, flushed at once: whoever started the relay learns from it where to
    // connect, and the answers to commands follow it.
    std::cout << (certificate ? "wss" : "ws") << "://127.0.0.1:" << port << std::endl;

    GInputStream* stdinStream = g_unix_input_stream_new(STDIN_FILENO, FALSE);
    GDataInputStream* commands = g_data_input_stream_new(stdinStream);
    g_data_input_stream_read_line_async(commands, G_PRIORITY_DEFAULT, nullptr, readCommand, nullptr);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
