#include "Support/Base64.h"

#include <glib.h>

namespace lumbra::Base64 {

std::string encode(const std::uint8_t* data, std::size_t size) {
    gchar* text = g_base64_encode(data, size);
    std::string out(text);
    g_free(text);
    return out;
}

std::optional<std::size_t> decodeInPlace(std::span<char> text) {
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
    // GLib's decoder is lenient, so it only runs on text checked above. Its step is what
    // its in-place decoding runs, which finds the length by a NUL this text may lack.
    gint state = 0;
    guint save = 0;
    return g_base64_decode_step(text.data(), text.size(), reinterpret_cast<guchar*>(text.data()), &state, &save);
}

std::optional<Bytes> decode(std::string_view text) {
    std::string bytes(text);
    auto length = decodeInPlace(bytes);
    if (!length) return std::nullopt;
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*length));
}

}  // namespace lumbra::Base64
