#pragma once

// Turns a GTK style sheet written against the colour tokens into CSS for both colour
// schemes. Tokens are written as GTK named colours, `@lumbra_<token>`
// (`alpha(@lumbra_text, 0.06)`). A rule that names a token is emitted once per scheme
// with the token's literal value and its selectors scoped under the scheme's window
// class (`.lumbra-dark .chip`, and `window.lumbra-dark.x` for a selector that starts
// at a window); any other rule is emitted once as written. So every window can take
// the light or the dark look on its own.
//
// The input is this project's own CSS: top-level rules without nesting; an at-rule
// with a block (such as @keyframes) is copied once as written.

#include <stdexcept>
#include <string>
#include <string_view>

#include "Tokens/Color.h"

namespace lumbra::StyleSheet {

// The class a window carries for its colour scheme: "lumbra-light" or "lumbra-dark".
std::string_view scopeClass(ColorScheme scheme);

// The named colour of a token: "lumbra_" + name.
std::string colorName(const DynamicColor& token);

// A token (at its opacity) as written in a style sheet: "@lumbra_text" or
// "alpha(@lumbra_text, 0.06)". A colour without a name is written as its light value.
std::string reference(const DynamicColor& color);

// The CSS for both schemes. Throws std::invalid_argument for a reference to no token
// or for unbalanced braces.
std::string compile(std::string_view css);

}  // namespace lumbra::StyleSheet
