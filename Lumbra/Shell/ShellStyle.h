#pragma once

#include <string_view>

namespace lumbra::ShellStyle {

// The rules of the main window, the sidebar and the Remote Control sheet, written
// against the colour tokens (@lumbra_<token>).
std::string_view sheet();

// Adds the rules to the display's styles; once.
void install();

}  // namespace lumbra::ShellStyle
