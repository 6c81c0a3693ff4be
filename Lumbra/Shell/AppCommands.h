#pragma once

// The app's menu commands, their Ctrl shortcuts and the main menu that lists them:
// "New Chat" (Ctrl+N), "Add Project…" (Ctrl+O), "Remote Control…", the "Toolbox" menu
// ("New Canvas" Shift+Ctrl+N, "Browser" Shift+Ctrl+B, "Library" Shift+Ctrl+L, "Full
// Screen" or "Exit Full Screen" Shift+Ctrl+F) acting on the selected project's toolbox,
// the "Design Gallery" window, "Close Window" (Ctrl+W) and "Quit" (Ctrl+Q). No
// command is ever disabled; the toolbox commands do nothing while no project is
// selected.

#include <memory>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <gtkmm/application.h>

namespace lumbra {

class AppModel;

namespace AppCommands {

struct Shortcut {
    const char* action;  // "app.new-chat"
    const char* accelerator;  // "<Control>n"
};
// Every command with a shortcut.
const std::vector<Shortcut>& shortcuts();

// The title of the full-screen command while the toolbox is or isn't full screen.
std::string fullScreenTitle(bool toolboxFullScreen);

// The main menu's items, by section, naming the app's actions.
struct MainMenu {
    Glib::RefPtr<Gio::Menu> root;
    Glib::RefPtr<Gio::Menu> toolbox;  // the "Toolbox" submenu

    static MainMenu make();
    // Titles the full-screen item.
    void setToolboxFullScreen(bool on) const;
};

// Adds the actions (running against `model`) and their shortcuts to `app`, and keeps
// the full-screen item of `menu` titled after the model's flag.
void install(Gtk::Application& app, const std::shared_ptr<AppModel>& model, const MainMenu& menu);

}  // namespace AppCommands

}  // namespace lumbra
