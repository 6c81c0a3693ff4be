/*
 * Picks a project's ink by hashing its path; the same bytes always give the same ink.
 */
#include "Model/TileInk.h"

#include <unicode/utf8.h>

namespace lumbra::TileInk {

std::uint16_t hash(std::string_view path) {
    std::uint16_t h = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
    auto length = static_cast<std::int32_t>(path.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 scalar;
        U8_NEXT(bytes, i, length, scalar);
        if (scalar < 0) scalar = 0xFFFD;
        // For "ab": 31 × 97 + 98 = 3105, and 3105 mod 5 is 0, the first ink.
        h = static_cast<std::uint16_t>(31u * h + static_cast<std::uint32_t>(scalar));
    }
    return h;
}

const DynamicColor& of(std::string_view path) { return inks[hash(path) % inks.size()]; }

}  // namespace lumbra::TileInk
