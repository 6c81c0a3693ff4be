/*
 * Turns a typed relay address into a web-socket URL by rewriting its text, then parses the result
 * to check it. The text is returned as rewritten, not rebuilt from the parsed parts.
 */
#include "Remote/RelayAddress.h"

#include <gio/gio.h>
#include <glib.h>

#include "Support/Characters.h"

namespace lumbra::RelayAddress {

namespace {

bool isLoopback(const char* host) {
    if (!host) return false;
    if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
    // Reads numeric addresses only and looks up no name, so any host name but "localhost" counts
    // as remote.
    GInetAddress* address = g_inet_address_new_from_string(host);
    if (!address) return false;
    bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

}  // namespace

std::optional<std::string> endpoint(std::string_view relayURL, std::string_view path) {
    std::string text(characters::trimWhitespace(relayURL));
    if (text.starts_with("https://")) text.replace(0, 8, "wss://");
    if (text.starts_with("http://")) text.replace(0, 7, "ws://");
    while (!text.empty() && text.back() == '/') text.pop_back();
    text += path;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri);
    bool cleartext = g_ascii_strcasecmp(scheme, "ws") == 0 || g_ascii_strcasecmp(scheme, "http") == 0;
    bool usable = !cleartext || isLoopback(g_uri_get_host(uri));
    g_uri_unref(uri);
    if (!usable) return std::nullopt;
    return text;
}

}  // namespace lumbra::RelayAddress
