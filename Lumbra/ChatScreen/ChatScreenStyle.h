#pragma once

#include <string_view>

namespace lumbra::ChatScreenStyle {

// The chat screen's rules, written against the colour tokens (@lumbra_<token>).
std::string_view sheet();

// Adds the rules to the display's styles, once; the design system is started first.
// The transcript and the card button call it, so whoever shows them gets their look.
void install();

}  // namespace lumbra::ChatScreenStyle
