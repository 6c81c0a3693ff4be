#pragma once

#include <string_view>

namespace lumbra::ChatViewStyle {

// The rules of the chat view's own parts (title bar, composer, chips), written against
// the colour tokens (@lumbra_<token>).
std::string_view sheet();

// Adds the rules to the display's styles, once, after the chat screen's.
void install();

}  // namespace lumbra::ChatViewStyle
