/*
 * Works out which part of a widget its clipping parents leave visible, and draws only the children
 * of a column that reach into that part. Each drawing records the run of children in sight; a
 * handler on the frame clock's layout signal compares that record with the present run and queues
 * a drawing when they differ. The handler is connected only while the column is mapped, and
 * disconnected on unmapping and destruction because it captures the column. The static helpers
 * serve other widgets that show only their part in sight.
 */
#include "ChatScreen/SightColumn.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/snapshot.h>

namespace lumbra {

namespace {

// Takes the caret's y in the buffer as a y in the owner, maps it into the scroller and scrolls by
// the overshoot alone. In a scroller 400 high, a caret 20 high at 390 ends at 410 and scrolls down
// by 10; one at -15 scrolls up by 15. A caret fully in view moves nothing.
void revealCaret(Gtk::TextView& view, Gtk::Widget& owner) {
    auto* scroller = SightColumn::scroller(owner);
    if (!scroller) return;
    Gdk::Rectangle caret;
    view.get_iter_location(view.get_buffer()->get_insert()->get_iter(), caret);
    graphene_point_t at = GRAPHENE_POINT_INIT(0, float(caret.get_y())), inScroller;
    if (!gtk_widget_compute_point(owner.gobj(), GTK_WIDGET(scroller->gobj()), &at, &inScroller)) return;
    double top = inScroller.y, bottom = top + caret.get_height(), height = scroller->get_height();
    auto adjustment = scroller->get_vadjustment();
    if (top < 0)
        adjustment->set_value(adjustment->get_value() + top);
    else if (bottom > height)
        adjustment->set_value(adjustment->get_value() + bottom - height);
}

}  // namespace

// Begins at the parent, so a widget that is itself a scrolled window isn't its own answer. Windows
// that never scroll upright are passed over, and the search goes on outside them.
Gtk::ScrolledWindow* SightColumn::scroller(Gtk::Widget& widget) {
    for (auto* up = widget.get_parent(); up; up = up->get_parent()) {
        auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(up);
        Gtk::PolicyType sideways, upright;
        if (scroller) scroller->get_policy(sideways, upright);
        if (scroller && upright != Gtk::PolicyType::NEVER) return scroller;
    }
    return nullptr;
}

// The widget must have a frame clock already, which GTK gives only to a realised one. The handler
// keeps a bare reference to the widget, so the connection must not outlive it. It calls moved at
// each layout phase, so moved should be cheap.
sigc::connection SightColumn::relayoutInSight(Gtk::Widget& widget, std::function<bool()> moved) {
    return widget.get_frame_clock()->signal_layout().connect([&widget, moved = std::move(moved)] {
        if (moved()) widget.queue_allocate();
    });
}

void SightColumn::followCaret(Gtk::TextView& view, Gtk::Widget& owner) {
    // Once the view has moved the caret, and left it where the keys put it.
    g_signal_connect_after(view.gobj(), "move-cursor",
                           G_CALLBACK(+[](GtkTextView* view, GtkMovementStep, int, gboolean, gpointer owner) {
                               auto* text = Glib::wrap(view);
                               auto* widget = Glib::wrap(GTK_WIDGET(owner));
                               // The tracking drops the pending call if the owner is destroyed
                               // first. Only the owner is tracked, so the view must live as long
                               // as the owner does.
                               Glib::signal_idle().connect_once(
                                   sigc::track_obj([text, widget] { revealCaret(*text, *widget); }, *widget));
                           }),
                           owner.gobj());
}

SightColumn::SightColumn(int spacing)
    : Glib::ObjectBase("LumbraSightColumn"), Gtk::Box(Gtk::Orientation::VERTICAL, spacing) {}

SightColumn::~SightColumn() { laidOut_.disconnect(); }

void SightColumn::on_map() {
    // The base class goes first: watch does nothing until the column counts as mapped.
    Gtk::Box::on_map();
    watch();
}

void SightColumn::on_unmap() {
    laidOut_.disconnect();
    Gtk::Box::on_unmap();
}

// Called on mapping and again at each drawing, so a column that gains its second view while mapped
// starts watching then. The connected check keeps it to one handler. An empty column is turned
// away too, its first and last child both being null.
void SightColumn::watch() {
    // One view is drawn whole: it is out of sight only with the column, which a parent
    // leaves out then. Many columns hold one paragraph; they cost no frame anything.
    if (laidOut_.connected() || !get_mapped() || get_first_child() == get_last_child()) return;
    // Views come into sight as the parents scroll or move the column, which draws
    // nothing new of its own accord.
    laidOut_ = get_frame_clock()->signal_layout().connect([this] {
        if (inSight() != drawn_) queue_draw();
    });
}

// Intersects the bounds of the parents that hide their overflow, all in the widget's coordinates.
// A widget scrolled up by 1000 in a clipping parent 600 high yields y from 1000 to 1600. The
// widget's own bounds take no part, so the result can reach past its edges.
std::optional<graphene_rect_t> SightColumn::sight(const Gtk::Widget& widget) {
    graphene_rect_t sight;
    bool clipped = false;
    auto* self = const_cast<GtkWidget*>(widget.gobj());
    for (GtkWidget* up = gtk_widget_get_parent(self); up; up = gtk_widget_get_parent(up)) {
        if (gtk_widget_get_overflow(up) != GTK_OVERFLOW_HIDDEN) continue;
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(up, self, &bounds)) return std::nullopt;
        if (clipped)
            graphene_rect_intersection(&sight, &bounds, &sight);
        else
            sight = bounds;
        clipped = true;
    }
    if (!clipped) return std::nullopt;
    return sight;
}

SightColumn::Span SightColumn::inSight() const {
    auto* self = const_cast<GtkWidget*>(GTK_WIDGET(gobj()));
    auto seen = sight(*this);
    if (!seen) return {};
    // With all set to false, two null ends mean that nothing is in sight; the default Span
    // returned above means that everything is to be drawn.
    Span span{nullptr, nullptr, false};
    float top = seen->origin.y, bottom = seen->origin.y + seen->size.height;
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(const_cast<GtkWidget*>(child->gobj()), self, &bounds)) continue;
        if (bounds.origin.y >= bottom) break;  // the views stand in order, top to bottom
        // Touching the edge isn't being in sight: with 100 to 200 visible, a view from 0 to 100 is
        // skipped and one starting at 200 ends the search.
        if (bounds.origin.y + bounds.size.height <= top) continue;
        if (!span.first) span.first = child;
        span.last = child;
    }
    return span;
}

void SightColumn::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    watch();
    drawn_ = laidOut_.connected() ? inSight() : Span{};
    // With all set, drawing starts at once, and the null last matches no child, so the loop runs
    // to the end. With nothing in sight, the null first matches no child either, and none is
    // drawn.
    bool drawing = drawn_.all;
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (child == drawn_.first) drawing = true;
        if (drawing) snapshot_child(*child, snapshot);
        if (child == drawn_.last) break;
    }
}

}  // namespace lumbra
