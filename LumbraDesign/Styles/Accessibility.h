#pragma once

// What assistive technology reads of a widget: its name and description, whether it is
// hidden from the tree, whether it is the selected one of a group, whether it is open, whether a toggle-like
// button is on.

#include <string>

#include <gtkmm/widget.h>

namespace lumbra::Accessibility {

void setLabel(Gtk::Widget& widget, const std::string& label);
void setHidden(Gtk::Widget& widget, bool hidden);
void setSelected(Gtk::Widget& widget, bool selected);
// A second, quieter text read after the name; the empty text clears it.
void setDescription(Gtk::Widget& widget, const std::string& description);
// Whether the content the widget opens and closes is open.
void setExpanded(Gtk::Widget& widget, bool expanded);
// Whether a toggle-like button is on (an option that is chosen).
void setPressed(Gtk::Widget& widget, bool pressed);

}  // namespace lumbra::Accessibility
