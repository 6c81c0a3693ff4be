#pragma once

// Which colour scheme each window draws in. Every window carries the class of its
// scheme ("lumbra-light" or "lumbra-dark", see StyleSheet); a window follows the
// libadwaita style manager (the desktop's appearance) unless a scheme is forced on it.
// Once installed, every new window follows the desktop until told otherwise.

#include <optional>

#include <sigc++/signal.h>

#include "Tokens/Color.h"

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace lumbra::AppearanceScope {

// Starts scoping every window, present and future; once.
void install();

// Forces `scheme` on `window`, or with nothing makes it follow the desktop again.
void set(Gtk::Window& window, std::optional<ColorScheme> scheme);

// The scheme `widget` is drawn in: its window's. A widget outside any scoped window
// resolves to dark, as a colour does for an appearance that is neither light nor dark.
ColorScheme scheme(const Gtk::Widget& widget);

// `token` as drawn in `widget` now.
Color resolve(const Gtk::Widget& widget, const DynamicColor& token);

// Emitted after any window's scheme changed. Widgets that resolve tokens themselves
// connect their redraw (a member slot of the widget, so it ends with the widget).
sigc::signal<void()>& changed();

}  // namespace lumbra::AppearanceScope
