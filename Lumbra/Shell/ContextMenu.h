#pragma once

// A menu that opens at the pointer when a widget is clicked with the secondary button
// (or long-pressed). Its items name actions that are looked up from the widget
// upwards, such as a "row" action group inserted on it.

#include <functional>

#include <giomm/menumodel.h>
#include <gtkmm/widget.h>

namespace lumbra::ContextMenu {

// `menu` is asked for the items each time the menu opens.
void attach(Gtk::Widget& widget, std::function<Glib::RefPtr<Gio::MenuModel>()> menu);

}  // namespace lumbra::ContextMenu
