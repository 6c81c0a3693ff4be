#pragma once

// A scene with the keyboard focus on one of its controls, as Tab leaves it: the focus
// ring showing.

#include <functional>

#include <gtkmm/window.h>

namespace lumbra::SceneFocus {

// Once the first widget of `window` (in tree order) that `matches` is drawn, gives it
// the focus and shows the ring.
void whenShown(Gtk::Window& window, std::function<bool(Gtk::Widget&)> matches);
// Whether the focus was given and the window has laid out and drawn since.
bool settled();

}  // namespace lumbra::SceneFocus
