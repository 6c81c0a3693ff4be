#include "Shell/MainWindow.h"

#include <giomm/menu.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>

namespace lumbra {

MainWindow::MainWindow() {
    set_title("Lumbra");
    set_default_size(1280, 800);
    add_css_class("lumbra-ground");
    // The app's main menu; "Design Gallery" stands where a desktop's Window menu would list it.
    auto menu = Gio::Menu::create();
    menu->append("Design Gallery", "app.gallery");
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->set_icon_name("open-menu-symbolic");
    button->set_tooltip_text("Main Menu");
    gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Main Menu", -1);
    button->set_menu_model(menu);
    auto* bar = Gtk::make_managed<Gtk::HeaderBar>();
    bar->pack_end(*button);
    set_titlebar(*bar);
}

}  // namespace lumbra
