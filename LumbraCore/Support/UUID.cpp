/*
 * Makes 128-bit identifiers and converts them to and from text. Random ones take 16 bytes from
 * OpenSSL and then have their version and variant bits overwritten; both printed forms share one
 * formatter and differ only in the digit table they pass.
 */
#include "Support/UUID.h"

#include <cctype>
#include <stdexcept>

#include <openssl/rand.h>

namespace lumbra {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen goes before bytes 4, 6, 8 and 10, so 32 digits and 4 hyphens fill the reserved
        // 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
}  // namespace

UUID UUID::random() {
    UUID id;
    if (RAND_bytes(id.bytes_.data(), static_cast<int>(id.bytes_.size())) != 1)
        throw std::runtime_error("The system's random source failed.");
    id.bytes_[6] = (id.bytes_[6] & 0x0f) | 0x40;  // version 4
    id.bytes_[8] = (id.bytes_[8] & 0x3f) | 0x80;  // RFC 4122 variant
    return id;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    // The fixed length keeps `text[i + 1]` in range: each group has an even number of digits, so
    // the last pair starts at 34.
    if (text.size() != 36) return std::nullopt;
    UUID id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "7f" gives 7 << 4 | 15 = 127.
        id.bytes_[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

std::string UUID::string() const { return format(bytes_, "0123456789ABCDEF"); }
std::string UUID::lowercase() const { return format(bytes_, "0123456789abcdef"); }

}  // namespace lumbra
