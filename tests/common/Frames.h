#pragma once

// Waiting on GTK's frames instead of the clock: what a change queued now (a resize, a
// scroll, a new child) shows once the window has laid out and painted the next frame,
// however long a busy machine takes to get there.

#include <gtk/gtk.h>

#include "common/TestSupport.h"

namespace lumbra::test {

// Runs the main loop until the window of `widget` has laid out and painted `frames`
// more frames; false when it has no frame clock or doesn't within the bound.
inline bool nextFrame(GtkWidget* widget, int frames = 1) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return false;
    int painted = 0;
    gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    bool done = runLoopUntil([&] {
        // Asks for each frame: a window with nothing new to show would paint none.
        if (painted < frames) gtk_widget_queue_draw(widget);
        return painted >= frames;
    });
    g_signal_handler_disconnect(clock, handler);
    return done;
}

}  // namespace lumbra::test
