/*
 * Builds the main menu and gives its app-wide items their behaviour through named actions. The
 * menu only holds action names, so an item works once an action of that name is on the
 * application: `install` adds most of them, and app start-up adds "gallery" itself. The menu is
 * made first, then handed to `install`, which ties its full-screen item to the model's flag. From
 * then on the flag drives the title, whichever code changes it.
 */
#include "Shell/AppCommands.h"

#include "Model/AppModel.h"

namespace lumbra::AppCommands {

// Built on the first call and kept for the process, so the returned reference stays valid. Names
// carry the "app." prefix that accelerators need, while `add_action` takes them bare.
const std::vector<Shortcut>& shortcuts() {
    static const std::vector<Shortcut> all = {
        {"app.new-chat", "<Control>n"},       {"app.add-project", "<Control>o"},
        {"app.new-canvas", "<Shift><Control>n"}, {"app.browser", "<Shift><Control>b"},
        {"app.library", "<Shift><Control>l"},    {"app.toolbox-full-screen", "<Shift><Control>f"},
        {"app.close-window", "<Control>w"},     {"app.quit", "<Control>q"},
    };
    return all;
}

std::string fullScreenTitle(bool toolboxFullScreen) { return toolboxFullScreen ? "Exit Full Screen" : "Full Screen"; }

MainMenu MainMenu::make() {
    MainMenu made{Gio::Menu::create(), Gio::Menu::create()};
    auto& menu = made.root;
    auto chats = Gio::Menu::create();
    chats->append("New Chat", "app.new-chat");
    chats->append("Add Project\u2026", "app.add-project");
    menu->append_section(chats);
    auto remote = Gio::Menu::create();
    remote->append("Remote Control\u2026", "app.remote-control");
    menu->append_section(remote);
    auto tabs = Gio::Menu::create();
    tabs->append("New Canvas", "app.new-canvas");
    tabs->append("Browser", "app.browser");
    tabs->append("Library", "app.library");
    made.toolbox->append_section(tabs);
    // Must follow the tabs section, as the full-screen section is found by its index, 1. Here the
    // submenu holds one section, so nothing is removed and this one is appended.
    made.setToolboxFullScreen(false);
    auto toolboxSection = Gio::Menu::create();
    toolboxSection->append_submenu("Toolbox", made.toolbox);
    menu->append_section(toolboxSection);
    auto windows = Gio::Menu::create();
    windows->append("Design Gallery", "app.gallery");
    menu->append_section(windows);
    auto leaving = Gio::Menu::create();
    leaving->append("Close Window", "app.close-window");
    leaving->append("Quit", "app.quit");
    menu->append_section(leaving);
    return made;
}

// An item already in a Gio::Menu can't be retitled, so its section is replaced. Being const is no
// hindrance: copies of a `MainMenu` share the same menus through their RefPtrs.
void MainMenu::setToolboxFullScreen(bool on) const {
    // The submenu's second section holds the one item.
    if (toolbox->get_n_items() > 1) toolbox->remove(1);
    auto section = Gio::Menu::create();
    section->append(fullScreenTitle(on), "app.toolbox-full-screen");
    toolbox->append_section(section);
}

void install(Gtk::Application& app, const std::shared_ptr<AppModel>& model, const MainMenu& menu) {
    std::weak_ptr<AppModel> weak = model;
    auto add = [&](const char* name, std::function<void(AppModel&)> run) {
        // The application keeps this closure after `install` returns, so it copies `weak` and
        // `run`. Holding the model weakly keeps the actions from prolonging its life; once it is
        // gone they do nothing.
        app.add_action(name, [weak, run] {
            if (auto model = weak.lock()) run(*model);
        });
    };
    add("new-chat", [](AppModel& m) { m.newChat(); });
    add("add-project", [](AppModel& m) { m.addProject(); });
    add("remote-control", [](AppModel& m) { m.showsRemote.set(true); });
    add("new-canvas", [](AppModel& m) {
        if (auto project = m.selectedProject()) m.toolbox(*project).newCanvas("");
    });
    add("browser", [](AppModel& m) {
        if (auto project = m.selectedProject()) m.toolbox(*project).open(ToolboxTab::browser());
    });
    add("library", [](AppModel& m) {
        if (auto project = m.selectedProject()) m.toolbox(*project).open(ToolboxTab::library());
    });
    add("toolbox-full-screen", [](AppModel& m) { m.isToolboxFullScreen.set(!m.isToolboxFullScreen.get()); });
    // Quitting ends only the app: the agent is no child of it and keeps the chats running.
    app.add_action("quit", [&app] { app.quit(); });
    app.add_action("close-window", [&app] {
        if (auto* window = app.get_active_window()) window->close();
    });
    for (const auto& shortcut : shortcuts()) app.set_accel_for_action(shortcut.action, shortcut.accelerator);

    auto retitle = [weak, menu] {
        if (auto model = weak.lock()) menu.setToolboxFullScreen(model->isToolboxFullScreen.get());
    };
    model->isToolboxFullScreen.changed.connect(retitle);
    // `make` titled the item for a flag that is off; this matches it to the model's actual value
    // before any change is signalled.
    retitle();
}

}  // namespace lumbra::AppCommands
