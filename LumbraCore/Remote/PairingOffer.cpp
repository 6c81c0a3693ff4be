/*
 * Writes a pairing offer as a link and reads it back. The writer escapes each value, so "&" and
 * "=" in the link only separate items. The reader trims the text, checks the prefix and the
 * characters, splits the query into a map and then checks the items it needs; the first thing
 * wrong ends it with nothing.
 */
#include "Remote/PairingOffer.h"

#include <glib.h>

#include <map>
#include <memory>
#include <utility>

#include "Support/Base64.h"

namespace lumbra {

namespace {
std::string escape(std::string_view text) {
    // With no reserved characters allowed and UTF-8 not let through, a space becomes "%20" and
    // each byte of a non-ASCII letter gets its own escape.
    std::unique_ptr<char, decltype(&g_free)> escaped(g_uri_escape_string(std::string(text).c_str(), nullptr, FALSE),
                                                     g_free);
    return escaped.get();
}

// Percent-decoded UTF-8; absent for a bad escape, an escaped NUL or bytes that
// are no UTF-8.
std::optional<std::string> unescape(std::string_view text) {
    std::string copy(text);
    std::unique_ptr<char, decltype(&g_free)> plain(
        g_uri_unescape_segment(copy.data(), copy.data() + copy.size(), nullptr), g_free);
    if (!plain || !g_utf8_validate(plain.get(), -1, nullptr)) return std::nullopt;
    return std::string(plain.get());
}

// Characters a URL query may hold as they are (RFC 3986), "%" for escapes
// included.
bool isQueryCharacter(char c) {
    // "#" is not in the set, so a link with a fragment is refused whole.
    return g_ascii_isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/?%").find(c) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // The second search can't miss, as a character that is no blank was found. For two spaces,
    // "ab" and a newline, it takes 3 - 2 + 1 = 2 characters from index 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

std::string PairingOffer::url() const {
    const std::pair<const char*, const std::string*> items[] = {
        {"n", &macName}, {"k", &macKey}, {"s", &secret}, {"r", &relayURL}, {"ri", &relayID}};
    std::string link(pairingLinkPrefix);
    link += "v=1";
    for (const auto& [name, value] : items) link += std::string("&") + name + "=" + escape(*value);
    return link;
}

std::optional<PairingOffer> PairingOffer::parse(std::string_view text) {
    text = trimmed(text);
    // The length is checked first, so the comparison stays inside the view. Case is ignored, as
    // links may arrive with the scheme in capitals.
    if (text.size() < pairingLinkPrefix.size() ||
        g_ascii_strncasecmp(text.data(), pairingLinkPrefix.data(), pairingLinkPrefix.size()) != 0)
        return std::nullopt;
    std::string_view query = text.substr(pairingLinkPrefix.size());
    for (char c : query)
        if (!isQueryCharacter(c)) return std::nullopt;

    // Later items win; an item without "=" takes the name away.
    std::map<std::string, std::string, std::less<>> items;
    // Splits before unescaping, so an "&" written "%26" stays in its value. "n=A&n=B&k" leaves n
    // as "B" and no k.
    while (true) {
        auto end = query.find('&');
        std::string_view item = query.substr(0, end);
        // Only the first "=" separates: "k=AA==" gives the value "AA==", so Base64 padding may
        // stand unescaped.
        auto equals = item.find('=');
        auto name = unescape(item.substr(0, equals));
        if (!name) return std::nullopt;
        if (equals == std::string_view::npos) {
            items.erase(*name);
        } else {
            auto value = unescape(item.substr(equals + 1));
            if (!value) return std::nullopt;
            items.insert_or_assign(std::move(*name), std::move(*value));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }

    auto item = [&](std::string_view name) -> const std::string* {
        auto found = items.find(name);
        return found == items.end() ? nullptr : &found->second;
    };
    const std::string *version = item("v"), *name = item("n"), *key = item("k"), *secret = item("s"),
                      *relay = item("r"), *relayID = item("ri");
    // Only the secret must not be empty; the name, the relay address and its id need only be
    // present.
    if (!version || *version != "1" || !name || !key || !secret || secret->empty() || !relay || !relayID)
        return std::nullopt;
    // Decoded just to check the length: the offer keeps the key as text.
    auto raw = Base64::decode(*key);
    if (!raw || raw->size() != 32) return std::nullopt;
    return PairingOffer{*name, *key, *secret, *relay, *relayID};
}

}  // namespace lumbra
