#pragma once

// The strip's add button: "New Canvas", the project's canvases and newest plans without a
// tab, then the browser and the library. The project folder is listed again each time the
// menu opens.

#include <string>
#include <utility>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/menubutton.h>

namespace lumbra {

class Toolbox;

class AddMenu : public Gtk::MenuButton {
public:
    explicit AddMenu(Toolbox& toolbox);
    ~AddMenu() override;

    // Makes `menu` the menu as it opens now.
    static void fill(Gio::Menu& menu, Toolbox& toolbox);

private:
    // Moves the keyboard `by` items through the open menu, round from the last to the first.
    bool step(int by);

    Toolbox& toolbox_;
    Glib::RefPtr<Gio::Menu> menu_;
    // The unopened canvases and plans the open menu shows.
    std::pair<std::vector<std::string>, std::vector<std::string>> shown_;
    // The toolbox outlives the menu: a strip is made anew for each project switch.
    sigc::connection relisted_;
};

}  // namespace lumbra
