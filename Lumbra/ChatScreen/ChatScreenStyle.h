#pragma once

#include <string_view>

namespace lumbra::ChatScreenStyle {

// The chat screen's rules, written against the colour tokens (@lumbra_<token>).
std::string_view sheet();

// Adds the rules to the display's styles; once.
void install();

}  // namespace lumbra::ChatScreenStyle
