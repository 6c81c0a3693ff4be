#pragma once

// GTK for the design suite: a private X display and session bus for this test process,
// GTK initialised on it and the design system started, once. Each test runs in a
// process of its own, so nothing leaks between them.

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/widget.h>

#include <functional>
#include <vector>

#include "Bundle/LumbraDesign.h"
#include "common/ChildProcess.h"
#include "common/Frames.h"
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

// Runs the main loop until `widget` has been laid out and its window has painted it.
inline bool drawn(GtkWidget* widget) {
    return runLoopUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; }) &&
           nextFrame(widget);
}

// Every widget below `root` (itself included), depth first, that has the CSS class `name`.
inline std::vector<Gtk::Widget*> withClass(Gtk::Widget& root, const char* name) {
    std::vector<Gtk::Widget*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (widget.has_css_class(name)) found.push_back(&widget);
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(root);
    return found;
}

// The widget's allocation relative to `ancestor`.
inline graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& ancestor) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), ancestor.gobj(), &bounds)) graphene_rect_init(&bounds, -1, -1, 0, 0);
    return bounds;
}

// The size of the widget's frame (its border box: what its background and outline fill).
inline std::pair<int, int> frameSize(Gtk::Widget& widget) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), widget.gobj(), &bounds)) return {0, 0};
    return {static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height)};
}

// Lets the main loop run for a while (frames, animations), for a test that checks
// nothing after it; a check waits for its condition instead.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(300)) {
    runLoopUntil([] { return false; }, time);
}

}  // namespace lumbra::test
