#pragma once

#include <string_view>

namespace lumbra::ToolboxColumnStyle {

// The tab strip's and tab buttons' rules, written against the colour tokens (@lumbra_<token>).
std::string_view sheet();

// Adds the rules to the display's styles, once; the design system is started first.
void install();

}  // namespace lumbra::ToolboxColumnStyle
