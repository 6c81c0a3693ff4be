#pragma once

#include <gdk/gdk.h>
#include <gtkmm/textview.h>

namespace lumbra {

// A drag that selects in a transcript's text, held past the edge of the scrolled window
// the text stands in, scrolls that window, the faster the further past, and takes the
// selection on over what comes into sight, as in any editor; letting go ends it. It
// ticks on the frame clock only while the drag is held past the edge.
class DragScroll {
public:
    // For `view`, a text standing in `owner` (which may give it only the part in sight).
    DragScroll(Gtk::TextView& view, Gtk::Widget& owner);
    ~DragScroll();
    DragScroll(const DragScroll&) = delete;
    DragScroll& operator=(const DragScroll&) = delete;

    // How far `y` lies past the span [0, height): negative above it, positive below, 0
    // inside.
    static double pastEdge(double y, double height);
    // The pace of the scrolling, in pixels a second, for a pointer `past` pixels past
    // the edge (either way).
    static double pace(double past);

private:
    Gtk::TextView& view_;
    Gtk::Widget& owner_;
    double pointerX_ = 0, pointerY_ = 0;  // on the view's surface
    bool held_ = false;      // the first button went down on the view and is held
    bool scrolled_ = false;  // this drag has scrolled
    guint tick_ = 0;
    gint64 lastFrame_ = 0;

    bool event(GdkEvent* event);
    void follow();
    bool tick(GdkFrameClock* clock);
    // Takes the selection's moving end to the text under the pointer.
    void select();
    void stop();
};

}  // namespace lumbra
