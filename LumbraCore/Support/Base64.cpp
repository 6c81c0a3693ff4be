#include "Support/Base64.h"

#include <glib.h>

namespace lumbra::Base64 {

std::string encode(const std::uint8_t* data, std::size_t size) {
    gchar* text = g_base64_encode(data, size);
    std::string out(text);
    g_free(text);
    return out;
}

bool decodeInPlace(std::string& text) {
    if (text.size() % 4 != 0) return false;
    auto inAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // Padding only at the very end, at most two characters.
            if (i < text.size() - 2) return false;
            ++pad;
        } else if (pad > 0 || !inAlphabet(c)) {
            return false;
        }
    }
    // GLib's decoder is lenient, so it only runs on text checked above.
    gsize length = 0;
    g_base64_decode_inplace(text.data(), &length);
    text.resize(length);
    return true;
}

std::optional<Bytes> decode(std::string_view text) {
    std::string bytes(text);
    if (!decodeInPlace(bytes)) return std::nullopt;
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace lumbra::Base64
