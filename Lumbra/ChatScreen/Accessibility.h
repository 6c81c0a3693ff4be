#pragma once

#include <string>

#include <gtkmm/widget.h>

namespace lumbra::Accessibility {

// The name a screen reader speaks for `widget` (and the name tests find it by).
void setLabel(Gtk::Widget& widget, const std::string& label);
// Whether the content `widget` opens and closes is open.
void setExpanded(Gtk::Widget& widget, bool expanded);
// Whether a toggle-like button is on (an option that is chosen).
void setPressed(Gtk::Widget& widget, bool pressed);

}  // namespace lumbra::Accessibility
