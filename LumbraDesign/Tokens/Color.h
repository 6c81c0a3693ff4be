#pragma once

// An sRGB colour with components in 0…1, and the two colour schemes a dynamic colour
// resolves against.

#include <cstdint>
#include <string>

namespace lumbra {

enum class ColorScheme { light, dark };

struct Color {
    double red = 0, green = 0, blue = 0, opacity = 1;

    // From a 24-bit value RRGGBB; the top byte is ignored.
    static constexpr Color hex(std::uint32_t value) {
        return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0};
    }

    // The same colour at `opacity` times its own opacity.
    constexpr Color withOpacity(double factor) const { return {red, green, blue, opacity * factor}; }

    // CSS text: "#rrggbb" when opaque, otherwise "rgba(r,g,b,a)" with 0…255 components.
    std::string css() const;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A colour that has a light and a dark value, chosen where it is drawn. A fixed colour
// has the same value in both. `name` is the token's name ("textMuted"), empty for a
// colour that is no palette token.
struct DynamicColor {
    const char* name = "";
    Color light;
    Color dark;

    constexpr bool isFixed() const { return light == dark; }
    constexpr Color resolve(ColorScheme scheme) const { return scheme == ColorScheme::light ? light : dark; }
    constexpr DynamicColor withOpacity(double factor) const {
        return {name, light.withOpacity(factor), dark.withOpacity(factor)};
    }

    static constexpr DynamicColor fixed(const char* name, std::uint32_t value) {
        return {name, Color::hex(value), Color::hex(value)};
    }
    static constexpr DynamicColor dynamic(const char* name, std::uint32_t light, std::uint32_t dark) {
        return {name, Color::hex(light), Color::hex(dark)};
    }
};

}  // namespace lumbra
