/*
 * Writes a colour as CSS text, scaling each component from 0…1 to a rounded byte, so 0.5 becomes
 * 128.
 */
#include "Tokens/Color.h"

#include <cmath>
#include <cstdio>

namespace lumbra {

std::string Color::css() const {
    auto byte = [](double component) { return static_cast<int>(std::lround(component * 255.0)); };
    char text[64];
    if (opacity >= 1.0)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(red), byte(green), byte(blue));
    else
        std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.4g)", byte(red), byte(green), byte(blue), opacity);
    return text;
}

}  // namespace lumbra
