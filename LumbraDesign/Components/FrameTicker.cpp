/*
 * Queues redraws of a widget from either a frame clock callback or a timeout, chosen by the
 * interval. Signals for mapping, the animation setting and scrolling all lead to update(), which
 * alone decides between start() and stop(). Scrolling takes a detour through updateAfterLayout(),
 * since the widget's bounds are still the old ones when an adjustment changes. The connections
 * capture a raw `this`, so release() has to drop them before the ticker goes, from the destroy
 * signal or the destructor, whichever comes first.
 */
#include "Components/FrameTicker.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>

namespace lumbra {

FrameTicker::FrameTicker(Gtk::Widget& widget, std::chrono::milliseconds interval)
    : widget_(widget), interval_(interval) {
    map_ = widget_.signal_map().connect([this] {
        watch();
        update();
    });
    unmap_ = widget_.signal_unmap().connect([this] {
        unwatch();
        stop();
    });
    settings_ = Gtk::Settings::get_default()->property_gtk_enable_animations().signal_changed().connect(
        [this] { update(); });
    // The widget may be disposed before its members are destroyed, and a disposed widget
    // takes no calls: everything is let go while it still can be.
    destroy_ = widget_.signal_destroy().connect([this] { release(); });
    // A widget that is already mapped sends no map signal now, so the handler's work is done here.
    if (widget_.get_mapped()) {
        watch();
        update();
    }
}

FrameTicker::~FrameTicker() { release(); }

// Runs twice when the widget is destroyed before the ticker. The second pass finds empty
// connections and zero ids, so it makes no call on the widget.
void FrameTicker::release() {
    map_.disconnect();
    unmap_.disconnect();
    settings_.disconnect();
    destroy_.disconnect();
    unwatch();
    stop();
}

bool FrameTicker::animationsEnabled() { return Gtk::Settings::get_default()->property_gtk_enable_animations(); }

void FrameTicker::update() {
    if (widget_.get_mapped() && animationsEnabled() && visible())
        start();
    else
        stop();
}

bool FrameTicker::visible() const {
    auto* root = gtk_widget_get_root(const_cast<GtkWidget*>(widget_.gobj()));
    if (!root) return false;
    auto* self = const_cast<GtkWidget*>(widget_.gobj());
    graphene_rect_t seen;
    if (!gtk_widget_compute_bounds(self, GTK_WIDGET(root), &seen)) return false;
    // What the window shows of it, cut down by every scrolled window around it.
    graphene_rect_t window;
    graphene_rect_init(&window, 0, 0, static_cast<float>(gtk_widget_get_width(GTK_WIDGET(root))),
                       static_cast<float>(gtk_widget_get_height(GTK_WIDGET(root))));
    // Each intersection narrows `seen` in place: a widget 200 wide at x = -150 keeps only 0 to 50
    // here, and a scrolled window starting at x = 60 would then leave nothing.
    if (!graphene_rect_intersection(&seen, &window, &seen)) return false;
    for (GtkWidget* ancestor = gtk_widget_get_parent(self); ancestor; ancestor = gtk_widget_get_parent(ancestor)) {
        if (!GTK_IS_SCROLLED_WINDOW(ancestor)) continue;
        graphene_rect_t area;
        if (!gtk_widget_compute_bounds(ancestor, GTK_WIDGET(root), &area)) return false;
        if (!graphene_rect_intersection(&seen, &area, &seen)) return false;
    }
    return seen.size.width > 0 && seen.size.height > 0;
}

void FrameTicker::updateAfterLayout() {
    // Scrolling moves the widget at the next layout: look once that frame is painted.
    auto clock = widget_.get_frame_clock();
    // A nonzero id means a check is already pending, so many scroll steps within one frame cost a
    // single update().
    if (!clock || afterPaint_) return;
    // The handler id is valid only on the clock it came from, so that clock is kept for the
    // disconnect.
    afterPaintClock_ = clock;
    afterPaint_ = g_signal_connect_swapped(clock->gobj(), "after-paint", G_CALLBACK(+[](FrameTicker* self) {
                                               self->disconnectAfterPaint();
                                               self->update();
                                           }),
                                           this);
    // Without this request the handler would wait for a frame that something else causes.
    clock->request_phase(Gdk::FrameClock::Phase::AFTER_PAINT);
}

void FrameTicker::disconnectAfterPaint() {
    if (afterPaint_) g_signal_handler_disconnect(afterPaintClock_->gobj(), afterPaint_);
    afterPaint_ = 0;
    afterPaintClock_.reset();
}

void FrameTicker::start() {
    // update() may call this repeatedly; the guard keeps a second callback from replacing the
    // stored id of the first.
    if (running()) return;
    if (interval_.count() == 0) {
        tick_ = widget_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            widget_.queue_draw();
            return true;
        });
    } else {
        timer_ = Glib::signal_timeout().connect(
            [this] {
                widget_.queue_draw();
                return true;
            },
            static_cast<unsigned>(interval_.count()));
    }
}

void FrameTicker::stop() {
    if (tick_ && widget_.gobj()) widget_.remove_tick_callback(tick_);
    tick_ = 0;
    timer_.disconnect();
}

void FrameTicker::watch() {
    // Starting afresh drops connections to former ancestors when the widget is mapped again under
    // another parent.
    unwatch();
    // Scrolling or resizing any scrolled window around the widget may show or hide it.
    for (auto* ancestor = widget_.get_parent(); ancestor; ancestor = ancestor->get_parent()) {
        auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(ancestor);
        if (!scrolled) continue;
        for (const auto& adjustment : {scrolled->get_hadjustment(), scrolled->get_vadjustment()}) {
            watched_.push_back(adjustment->signal_value_changed().connect([this] { updateAfterLayout(); }));
            watched_.push_back(adjustment->signal_changed().connect([this] { updateAfterLayout(); }));
        }
    }
}

void FrameTicker::unwatch() {
    for (auto& connection : watched_) connection.disconnect();
    watched_.clear();
    // A pending after-paint handler would otherwise still call update() on this object.
    disconnectAfterPaint();
}

}  // namespace lumbra
