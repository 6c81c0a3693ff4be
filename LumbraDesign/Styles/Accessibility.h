#pragma once

// What assistive technology reads of a widget: its name, whether it is hidden from the
// tree, whether it is the selected one of a group.

#include <string>

#include <gtkmm/widget.h>

namespace lumbra::Accessibility {

void setLabel(Gtk::Widget& widget, const std::string& label);
void setHidden(Gtk::Widget& widget, bool hidden);
void setSelected(Gtk::Widget& widget, bool selected);

}  // namespace lumbra::Accessibility
