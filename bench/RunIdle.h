#pragma once

// Runs the main loop for a while and nothing else: no poll of a test's condition wakes
// it, so what the loop does meanwhile is the app's own.

#include <chrono>

#include <glib.h>

namespace lumbra::bench {

inline void runIdle(std::chrono::milliseconds time) {
    auto* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(
        static_cast<guint>(time.count()),
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

}  // namespace lumbra::bench
