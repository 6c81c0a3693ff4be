#pragma once

// The app's entry: one Lumbra per person (application id "app.lumbra.Lumbra"; a second
// `lumbra` brings the running one's main window forward, with --gallery its gallery),
// one Lumbra per person across sessions too (`AppLock`: a second one says so and quits),
// the one app model for the process, the main window with the app's commands, and the
// "Design Gallery" window. Start-up, in order: the design fonts and styles before the
// first widget; the workspace loaded; the agent connection started (the agent launched
// when none runs); the agent registered as a login item.
//
// The one shutdown step: the messages still waiting in the outbox leave. Quitting then
// closes the agent connection, and the agent and its chats go on.

#include <memory>

#include <gtkmm/application.h>

#include "Shell/AppCommands.h"

namespace lumbra {

class AppLock;
class AppModel;
class MainWindow;

class LumbraApp {
public:
    LumbraApp();
    ~LumbraApp();
    LumbraApp(const LumbraApp&) = delete;
    LumbraApp& operator=(const LumbraApp&) = delete;

    // Runs until the app quits; the process's exit status.
    int run(int argc, char* argv[]);

    Glib::RefPtr<Gtk::Application> application() const { return app_; }
    // Present once the app has started.
    AppModel* model() const { return model_.get(); }
    MainWindow* mainWindow() const { return mainWindow_.get(); }

private:
    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<AppLock> lock_;
    // Another Lumbra of this user holds the lock: this one says so and quits.
    bool refused_ = false;
    std::shared_ptr<AppModel> model_;
    AppCommands::MainMenu menu_;
    std::unique_ptr<MainWindow> mainWindow_;
    bool galleryOnly_ = false;

    int handleOptions(const Glib::RefPtr<Glib::VariantDict>& options);
    void startup();
    void activate();
    void showRefusal();
};

}  // namespace lumbra
