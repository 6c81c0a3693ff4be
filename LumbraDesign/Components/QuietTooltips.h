#pragma once

// A menu's tooltips keep quiet while it is open: the tooltip of the button that opened it
// (or of a widget around the button) would otherwise stay up over the menu's first items.

#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

namespace lumbra::QuietTooltips {

// While `button`'s menu is open, no tooltip shows from the button or the widgets around it.
void whileOpen(Gtk::MenuButton& button);
// The same for a popover pointing at `anchor`.
void whileShown(Gtk::Popover& popover, Gtk::Widget& anchor);

// Silences the tooltips of `widget` and the widgets around it, or gives them back.
void setQuiet(Gtk::Widget& widget, bool quiet);

}  // namespace lumbra::QuietTooltips
