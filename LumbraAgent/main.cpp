#include <csignal>

#include <glib-unix.h>
#include <glibmm.h>

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    Glib::init();
    auto loop = Glib::MainLoop::create();
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<Glib::MainLoop*>(data)->quit();
        return G_SOURCE_REMOVE;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit, loop.get());
    loop->run();
    return 0;
}
