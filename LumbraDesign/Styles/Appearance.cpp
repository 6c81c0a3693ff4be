/*
 * Maps each appearance to its key, its label and the scheme it forces, and finds an appearance
 * again from its key.
 */
#include "Styles/Appearance.h"

namespace lumbra::appearance {

std::string_view rawValue(Appearance value) {
    switch (value) {
        case Appearance::system: return "system";
        case Appearance::light: return "light";
        // Dark leaves the switch for the final return, so every path returns a value.
        case Appearance::dark: break;
    }
    return "dark";
}

std::optional<Appearance> fromRawValue(std::string_view raw) {
    // Comparing against rawValue keeps both directions in step; the match is case-sensitive, so
    // "Dark" finds nothing.
    for (auto value : allCases)
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

std::string_view label(Appearance value) {
    switch (value) {
        case Appearance::system: return "Auto";
        case Appearance::light: return "Light";
        case Appearance::dark: break;
    }
    return "Dark";
}

std::optional<ColorScheme> colorScheme(Appearance value) {
    switch (value) {
        case Appearance::system: return std::nullopt;
        case Appearance::light: return ColorScheme::light;
        case Appearance::dark: break;
    }
    return ColorScheme::dark;
}

}  // namespace lumbra::appearance
