#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

using Bytes = std::vector<std::uint8_t>;

// Standard Base64 with padding. Decoding is strict: any character outside the
// alphabet, a missing pad or a length that is not a multiple of four is refused.
namespace Base64 {
std::string encode(const std::uint8_t* data, std::size_t size);
inline std::string encode(const Bytes& bytes) { return encode(bytes.data(), bytes.size()); }
inline std::string encode(std::string_view bytes) {
    return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
std::optional<Bytes> decode(std::string_view text);
// Decodes `text` in its own bytes: the number of bytes, which stand at its start; nothing,
// and `text` as it was, when it is no Base64.
std::optional<std::size_t> decodeInPlace(std::span<char> text);
}  // namespace Base64

}  // namespace lumbra
