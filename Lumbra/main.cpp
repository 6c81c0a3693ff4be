#include <csignal>

#include <glib-unix.h>
#include <gtkmm.h>

#include "Bundle/LumbraDesign.h"
#include "Scenes/SceneRunner.h"
#include "Shell/MainWindow.h"

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    if (lumbra::SceneRunner::wants(argc, argv)) return lumbra::SceneRunner::run(argc, argv);
    auto app = Gtk::Application::create("app.lumbra.Lumbra");
    // The design system's fonts and styles are in place before the first window.
    app->signal_startup().connect([] { lumbra::LumbraDesign::start(); });
    // A session ending (SIGTERM, SIGHUP) or Ctrl+C quits through the main loop, so the
    // app leaves with status 0 instead of dying by the signal.
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Gtk::Application*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit, app.get());
    return app->make_window_and_run<lumbra::MainWindow>(argc, argv);
}
