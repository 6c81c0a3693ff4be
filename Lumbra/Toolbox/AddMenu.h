#pragma once

// The strip's add button: "New Canvas", the project's canvases and newest plans without a
// tab, then the browser and the library. Its items are read from the project folder each
// time the menu opens.

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/menubutton.h>

namespace lumbra {

class Toolbox;

class AddMenu : public Gtk::MenuButton {
public:
    explicit AddMenu(Toolbox& toolbox);

    // Makes `menu` the menu as it opens now.
    static void fill(Gio::Menu& menu, Toolbox& toolbox);

private:
    // Moves the keyboard `by` items through the open menu, round from the last to the first.
    bool step(int by);

    Toolbox& toolbox_;
    Glib::RefPtr<Gio::Menu> menu_;
};

}  // namespace lumbra
