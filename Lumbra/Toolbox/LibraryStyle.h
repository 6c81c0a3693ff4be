#pragma once

#include <string_view>

namespace lumbra::LibraryStyle {

// The library pane's and cards' rules, written against the colour tokens (@lumbra_<token>).
std::string_view sheet();

// Adds the rules to the display's styles, once; the design system is started first.
void install();

}  // namespace lumbra::LibraryStyle
