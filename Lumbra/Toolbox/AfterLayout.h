#pragma once

#include <glib.h>

namespace lumbra {

// The priority of the library's work that follows the rows' layout: it runs next, ahead
// of the idle work of a busy main loop (a long transcript's text layout runs just below
// the redraw), so the library never waits for the loop to go quiet, or for the pointer,
// to take its columns, give a card the keyboard or start its previews.
inline constexpr int afterLayout = G_PRIORITY_HIGH_IDLE + 10;

}  // namespace lumbra
