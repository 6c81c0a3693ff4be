#pragma once

// A window's tooltips keep quiet while one of its menus or popovers is open: a tooltip
// up or coming up anywhere in the window would otherwise lie over the menu's items.

#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

namespace lumbra::QuietTooltips {

// While `button`'s menu is open, no tooltip of its window shows.
void whileOpen(Gtk::MenuButton& button);
// The same for a popover pointing at `anchor`.
void whileShown(Gtk::Popover& popover, Gtk::Widget& anchor);

// Silences the tooltips of the window that holds `widget` (or of `widget` and what it
// holds, outside a window), or gives them back once every menu that silenced them is shut.
void setQuiet(Gtk::Widget& widget, bool quiet);

}  // namespace lumbra::QuietTooltips
