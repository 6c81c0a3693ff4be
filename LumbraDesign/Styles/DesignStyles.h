#pragma once

// The tokens as GTK CSS, installed on the display:
// - for both schemes, scoped by the window's scheme class: per colour token the classes
//   "fg-<token>" (text colour), "bg-<token>" (background) and "border-<token>" (a
//   1-point outline inside the edge that takes no room);
// - per font token the class "type-<token>" (family, weight, slant and a size in pt that
//   follows the desktop's text-scaling factor), "radius-sm" … "radius-xl",
//   "elevation-floating" and "elevation-lifted", "lifted" and "lifted tilted";
// - the design resource folder's component style sheet;
// - the named colours "@lumbra_<token>" and libadwaita's own named colours mapped to the
//   tokens, for the scheme the libadwaita style manager is in, swapped when it changes.

#include <string>
#include <string_view>

#include "Tokens/Color.h"

namespace lumbra::DesignStyles {

// The generated token style sheet, before scoping (written against @lumbra_<token>).
std::string tokenSheet();

// The named colours of one scheme.
std::string namedColors(ColorScheme scheme);

// Installs the style sheets on the default display, once: the tokens, then
// `componentSheet` (written against the tokens), then the resource folder's sheet, in one
// provider, so their rules meet by specificity.
void install(std::string_view componentSheet);

// Adds a style sheet of the app written against the tokens (see StyleSheet); its rules
// win over the design system's. Throws std::invalid_argument for a reference to no token.
void add(std::string_view css);

// `add` for a sheet held in static storage (a string literal), once however often the
// views that use it ask: the text's address tells the sheets apart.
void addOnce(std::string_view css);

}  // namespace lumbra::DesignStyles
