#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra {

// A 128-bit identifier, written upper-case and read in either case.
class UUID {
public:
    UUID() = default;
    static UUID random();
    // The 8-4-4-4-12 hexadecimal form; absent for anything else.
    static std::optional<UUID> parse(std::string_view text);
    static bool isValid(std::string_view text) { return parse(text).has_value(); }

    std::string string() const;     // upper-case
    std::string lowercase() const;  // chat ids and Claude Code session ids

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace lumbra
