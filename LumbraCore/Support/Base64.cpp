#include "Support/Base64.h"

#include <glib.h>

namespace lumbra::Base64 {

std::string encode(const std::uint8_t* data, std::size_t size) {
    gchar* text = g_base64_encode(data, size);
    std::string out(text);
    g_free(text);
    return out;
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto inAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // Padding only at the very end, at most two characters.
            if (i < text.size() - 2) return std::nullopt;
            ++pad;
        } else if (pad > 0 || !inAlphabet(c)) {
            return std::nullopt;
        }
    }
    // GLib's decoder is lenient, so it only runs on text checked above.
    std::string copy(text);
    gsize length = 0;
    guchar* raw = g_base64_decode(copy.c_str(), &length);
    Bytes out(raw, raw + length);
    g_free(raw);
    return out;
}

}  // namespace lumbra::Base64
