#include "Shell/LumbraApp.h"

#include <adwaita.h>
#include <glib-unix.h>

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>

#include <cstdio>
#include <string>

#include "Agent/LineChannel.h"
#include "Bundle/LumbraDesign.h"
#include "Bundle/RendererChoice.h"
#include "Chat/Workspace.h"
#include "ChatScreen/ChatView.h"
#include "Model/AppLock.h"
#include "Model/AppModel.h"
#include "Model/LoginItem.h"
#include "Shell/GalleryWindow.h"
#include "Shell/MainWindow.h"
#include "Shell/WindowDialogs.h"
#include "Support/Paths.h"
#include "Toolbox/BrowserSession.h"
#include "Toolbox/ToolboxColumn.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// With LUMBRA_TRACE=1, one "[app] " line on standard error per start-up step, in the
// order they happen, ending once the main window has been drawn: where start-up time
// goes, as a person sees it. Two tell of the renderer: which the app named, if it named
// one, and which GTK draws the window with.
void trace(const std::string& text) {
    if (!ChannelTrace::enabled()) return;
    std::string line = "[app] " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void traceFirstFrame(Gtk::Window& window) {
    // Marks the handler, so it can take itself off after the first frame.
    static int handler;
    window.signal_realize().connect([&window] {
        auto named = RendererChoice::named();
        trace(named ? "the app names the renderer " + *named : std::string("the app names no renderer"));
        trace(std::string("renderer ") + G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window.gobj()))));
        g_signal_connect(window.get_frame_clock()->gobj(), "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer) {
                             g_signal_handlers_disconnect_matched(clock, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                                  &handler);
                             trace("first frame of the main window");
                         }),
                         &handler);
    });
}

// The data folder, and with it a home folder that isn't there yet, before anything
// reaches the session bus: making the application opens the display, and GDK asks the
// bus then. A bus started on demand for the X session keeps its address in the home
// folder; without it, a later look-up may start a second bus while the app registers on
// the first, and the accessibility bridge, finding the second, publishes under the
// object path of an app registered without a bus: none.
Glib::RefPtr<Gtk::Application> makeApplication() {
    g_mkdir_with_parents(Workspace::defaultURL().parent_path().c_str(), 0700);
    return Gtk::Application::create("app.lumbra.Lumbra");
}

}  // namespace

LumbraApp::LumbraApp() : app_(makeApplication()) {
    app_->add_main_option_entry(Gio::Application::OptionType::BOOL, "gallery", '\0', "Open the Design Gallery");
    app_->signal_handle_local_options().connect(sigc::mem_fun(*this, &LumbraApp::handleOptions), false);
    app_->signal_startup().connect(sigc::mem_fun(*this, &LumbraApp::startup));
    app_->signal_activate().connect(sigc::mem_fun(*this, &LumbraApp::activate));
    // However the app ends (Ctrl+Q, its last window closed, a signal), the messages still
    // waiting in the outbox leave before it goes. Not being in a write batch here, each is
    // written to the agent's socket at once.
    app_->signal_shutdown().connect([this] {
        if (model_) model_->outbox.flush();
    });
    // A session ending (SIGTERM, SIGHUP) or Ctrl+C quits through the main loop, so the
    // app leaves with status 0 instead of dying by the signal.
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Gtk::Application*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit, app_.get());
}

LumbraApp::~LumbraApp() = default;

int LumbraApp::run(int argc, char* argv[]) {
    int status = app_->run(argc, argv);
    return refused_ ? 1 : status;
}

int LumbraApp::handleOptions(const Glib::RefPtr<Glib::VariantDict>& options) {
    if (!options->contains("gallery")) return -1;
    // A running Lumbra opens its gallery; otherwise this one starts with it alone.
    app_->register_application();
    if (app_->is_remote()) {
        app_->activate_action("gallery");
        return 0;
    }
    galleryOnly_ = true;
    return -1;
}

void LumbraApp::startup() {
    trace("toolkit ready");
    // Fonts and styles first: every widget is made with them in place.
    LumbraDesign::start();
    trace(LumbraDesign::registerFonts() ? "fonts registered" : "fonts missing");
    // Before the workspace is read: a Lumbra of another session may be writing it.
    auto dataFolder = Workspace::defaultURL().parent_path();
    lock_ = std::make_unique<AppLock>(dataFolder);
    if (lock_->heldElsewhere()) {
        std::fprintf(stderr, "%s\n", AppLock::refusal);
        refused_ = true;
        return;
    }
    // What atomic writes left when their writer was killed, once the window is up. The
    // workspace's are all stale (this app is its one writer); the agent's only when old.
    Glib::signal_idle().connect_once(
        [dataFolder] {
            removeLeftTemporaries(Workspace::defaultURL(), std::chrono::seconds(0));
            for (const char* name : {"remote.json", "agent.pid"})
                removeLeftTemporaries(dataFolder / name, std::chrono::minutes(1));
        },
        Glib::PRIORITY_LOW);
    AppModel::Services services;
    services.dialogs = std::make_shared<WindowDialogs>([this]() -> Gtk::Window* { return mainWindow_.get(); });
    model_ = AppModel::create(Workspace::defaultURL(), std::move(services));
    if (ChannelTrace::enabled()) {
        trace("workspace loaded: " + std::to_string(model_->workspace->projects.size()) + " projects, " +
              std::to_string(model_->workspace->chats.size()) + " chats");
        trace("agent connection started");
        trace(LoginItem::isEnabled() ? "login item registered" : "login item not registered");
        model_->agent().isConnected.changed.connect([model = model_.get()] {
            if (model->agent().isConnected.get()) trace("agent connected");
        });
    }
    menu_ = AppCommands::MainMenu::make();
    AppCommands::install(*app_, model_, menu_);
    app_->add_action("gallery", [this] { GalleryWindow::present(*app_); });
}

void LumbraApp::activate() {
    if (refused_) return showRefusal();
    if (galleryOnly_) {
        galleryOnly_ = false;
        return GalleryWindow::present(*app_);
    }
    if (!mainWindow_) {
        auto chatView = [model = model_.get()](std::shared_ptr<ChatMirror> run) -> Gtk::Widget* {
            return Gtk::make_managed<ChatView>(*model, std::move(run));
        };
        mainWindow_ = std::make_unique<MainWindow>(*model_, menu_.root,
                                                   MainWindow::Columns{chatView, ToolboxColumn::make});
        app_->add_window(*mainWindow_);
        trace("main window made");
        if (ChannelTrace::enabled()) traceFirstFrame(*mainWindow_);
    }
    mainWindow_->present();
}

void LumbraApp::showRefusal() {
    if (auto* shown = app_->get_active_window()) return shown->present();
    auto* dialog = adw_message_dialog_new(nullptr, "Lumbra is already running",
                                          "Lumbra is already running for this user, in another session. Use that one, "
                                          "or quit it before you start Lumbra here.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Lumbra");
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "quit", "Quit");
    adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "quit");
    adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "quit");
    gtk_widget_add_css_class(dialog, Typography::body.cssClass().c_str());
    // Closing it leaves the app without a window, which ends it.
    gtk_window_set_application(GTK_WINDOW(dialog), app_->gobj());
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace lumbra
