#include "ChatScreen/DragScroll.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "ChatScreen/SightColumn.h"

namespace lumbra {

namespace {

// Pixels a second for each pixel past the edge, between a slow crawl just past it and a
// few screens a second far past it.
constexpr double pacePerPixel = 15;
constexpr double slowest = 4, fastest = 400;  // pixels past the edge
// A frame late on a busy machine scrolls no further than this much time's worth.
constexpr double longestStep = 0.1;  // seconds

}  // namespace

double DragScroll::pastEdge(double y, double height) {
    if (y < 0) return y;
    if (y >= height) return y - height + 1;
    return 0;
}

double DragScroll::pace(double past) { return pacePerPixel * std::clamp(std::abs(past), slowest, fastest); }

DragScroll::DragScroll(Gtk::TextView& view, Gtk::Widget& owner) : view_(view), owner_(owner) {
    // Seen before the view's own gestures take the events in, and whatever they do.
    auto* events = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(events, GTK_PHASE_CAPTURE);
    g_signal_connect(events, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
                         return gboolean(static_cast<DragScroll*>(self)->event(event));
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(view_.gobj()), events);
}

DragScroll::~DragScroll() { stop(); }

bool DragScroll::event(GdkEvent* event) {
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
            held_ = gdk_button_event_get_button(event) == 1;
            scrolled_ = false;
            break;
        case GDK_MOTION_NOTIFY:
            // A drag the view no longer has (taken over by dragging the selection out,
            // say) ends with no release seen here.
            if (!(gdk_event_get_modifier_state(event) & GDK_BUTTON1_MASK)) held_ = false;
            if (!held_) break;
            gdk_event_get_position(event, &pointerX_, &pointerY_);
            follow();
            break;
        case GDK_BUTTON_RELEASE:
            if (gdk_button_event_get_button(event) != 1) break;
            // The view's own drag takes the selection only as far as the pointer moved.
            if (held_ && scrolled_) {
                gdk_event_get_position(event, &pointerX_, &pointerY_);
                select();
            }
            held_ = false;
            stop();
            break;
        case GDK_GRAB_BROKEN:
            held_ = false;
            stop();
            break;
        default: break;
    }
    return false;
}

namespace {

// The point (x, y) of `widget`'s surface in `widget`'s own coordinates.
bool fromSurface(Gtk::Widget& widget, double x, double y, graphene_point_t& out) {
    auto* native = widget.get_native();
    if (!native) return false;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native->gobj(), &dx, &dy);
    graphene_point_t inNative = GRAPHENE_POINT_INIT(float(x - dx), float(y - dy));
    return gtk_widget_compute_point(GTK_WIDGET(native->gobj()), widget.gobj(), &inNative, &out);
}

}  // namespace

void DragScroll::follow() {
    auto* scroller = SightColumn::scroller(owner_);
    graphene_point_t at;
    if (!scroller || !fromSurface(*scroller, pointerX_, pointerY_, at)) return;
    if (pastEdge(at.y, scroller->get_height()) == 0) {
        stop();
    } else if (!tick_) {
        lastFrame_ = 0;
        tick_ = gtk_widget_add_tick_callback(GTK_WIDGET(view_.gobj()),
                                             +[](GtkWidget*, GdkFrameClock* clock, gpointer self) {
                                                 return gboolean(static_cast<DragScroll*>(self)->tick(clock));
                                             },
                                             this, nullptr);
    }
}

bool DragScroll::tick(GdkFrameClock* clock) {
    auto* scroller = SightColumn::scroller(owner_);
    graphene_point_t at;
    double past = scroller && fromSurface(*scroller, pointerX_, pointerY_, at) ? pastEdge(at.y, scroller->get_height()) : 0;
    // What the last step brought into sight has been laid out since: the selection
    // follows the pointer over it.
    if (scrolled_) select();
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    double seconds = lastFrame_ ? std::min(double(now - lastFrame_) / G_USEC_PER_SEC, longestStep) : 0;
    lastFrame_ = now;
    if (past == 0) {
        tick_ = 0;
        return G_SOURCE_REMOVE;
    }
    auto adjustment = scroller->get_vadjustment();
    double from = adjustment->get_value();
    double to = std::clamp(from + std::copysign(pace(past) * seconds, past), adjustment->get_lower(),
                           adjustment->get_upper() - adjustment->get_page_size());
    if (seconds > 0 && to == from) {
        // At the transcript's end: nothing to do until the pointer moves again.
        tick_ = 0;
        return G_SOURCE_REMOVE;
    }
    if (to != from) {
        adjustment->set_value(to);
        scrolled_ = true;
    }
    return G_SOURCE_CONTINUE;
}

void DragScroll::select() {
    graphene_point_t at;
    if (!fromSurface(view_, pointerX_, pointerY_, at)) return;
    int x = 0, y = 0;
    view_.window_to_buffer_coords(Gtk::TextWindowType::WIDGET, int(std::floor(at.x)), int(std::floor(at.y)), x, y);
    Gtk::TextBuffer::iterator under;
    view_.get_iter_at_location(under, x, y);
    auto buffer = view_.get_buffer();
    // The end where the drag started stays; the other follows the pointer, as the
    // view's own drag does.
    buffer->select_range(under, buffer->get_selection_bound()->get_iter());
}

void DragScroll::stop() {
    if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(view_.gobj()), tick_);
    tick_ = 0;
}

}  // namespace lumbra
