#pragma once

// GTK for the design suite: a private X display and session bus for this test process,
// GTK initialised on it and the design system started, once. Each test runs in a
// process of its own, so nothing leaks between them.

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "Bundle/LumbraDesign.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

namespace lumbra::test {

inline void startDesignDisplay() {
    static bool started = [] {
        static TempDir folder;
        static VirtualDisplay display(folder.path());
        for (const auto& entry : display.environment()) {
            auto at = entry.find('=');
            setenv(entry.substr(0, at).c_str(), entry.substr(at + 1).c_str(), 1);
        }
        gtk_init();
        Gtk::init_gtkmm_internals();
        LumbraDesign::start();
        return true;
    }();
    (void)started;
}

// Runs the main loop until `widget` has been drawn at least once (or 5 s passed).
inline bool drawn(GtkWidget* widget) {
    return runLoopUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; },
                        std::chrono::seconds(5));
}

}  // namespace lumbra::test
