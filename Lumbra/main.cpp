#include <csignal>
#include <memory>

#include <glib-unix.h>
#include <gtkmm.h>

#include "Bundle/LumbraDesign.h"
#include "Scenes/SceneRunner.h"
#include "Shell/GalleryWindow.h"
#include "Shell/MainWindow.h"

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    if (lumbra::SceneRunner::wants(argc, argv)) return lumbra::SceneRunner::run(argc, argv);
    auto app = Gtk::Application::create("app.lumbra.Lumbra");
    std::unique_ptr<lumbra::MainWindow> mainWindow;
    bool galleryOnly = false;

    app->add_main_option_entry(Gio::Application::OptionType::BOOL, "gallery", '\0', "Open the Design Gallery");
    app->signal_handle_local_options().connect(
        [&](const Glib::RefPtr<Glib::VariantDict>& options) {
            if (!options->contains("gallery")) return -1;
            // A running Lumbra opens its gallery; otherwise this one starts with it alone.
            app->register_application();
            if (app->is_remote()) {
                app->activate_action("gallery");
                return 0;
            }
            galleryOnly = true;
            return -1;
        },
        false);
    // The design system's fonts and styles are in place before the first window.
    app->signal_startup().connect([&] {
        lumbra::LumbraDesign::start();
        app->add_action("gallery", [&] { lumbra::GalleryWindow::present(*app); });
    });
    app->signal_activate().connect([&] {
        if (galleryOnly) {
            galleryOnly = false;
            return lumbra::GalleryWindow::present(*app);
        }
        if (!mainWindow) {
            mainWindow = std::make_unique<lumbra::MainWindow>();
            app->add_window(*mainWindow);
        }
        mainWindow->present();
    });
    // A session ending (SIGTERM, SIGHUP) or Ctrl+C quits through the main loop, so the
    // app leaves with status 0 instead of dying by the signal.
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Gtk::Application*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit, app.get());
    return app->run(argc, argv);
}
