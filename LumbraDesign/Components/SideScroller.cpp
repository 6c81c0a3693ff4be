#include "Components/SideScroller.h"

#include <gtkmm/eventcontrollerscroll.h>

#include <algorithm>
#include <cmath>

namespace lumbra {

namespace {

const WidgetClass::Info scrollerClass{"side-scroller", GTK_ACCESSIBLE_ROLE_GENERIC};

// How wide a fade is over a cut edge.
constexpr int fadeWidth = 24;

}  // namespace

SideScroller::SideScroller(Gtk::Widget& child, Options options)
    : Glib::ObjectBase("LumbraSideScroller"), WidgetClass(scrollerClass), Gtk::Widget(), child_(child), options_(options) {
    set_overflow(Gtk::Overflow::HIDDEN);
    child_.set_parent(*this);
    for (auto* fade : {&leadingFade_, &trailingFade_}) {
        fade->add_css_class("side-fade");
        fade->set_can_target(false);
        fade->set_parent(*this);
        fade->set_child_visible(false);
    }
    leadingFade_.add_css_class("leading");
    trailingFade_.add_css_class("trailing");

    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    scroll->signal_scroll().connect(
        [this, scroll = scroll.get()](double dx, double dy) {
            // A shifted wheel scrolls sideways, as in a scrolled window.
            auto state = scroll->get_current_event_state();
            if ((state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK) std::swap(dx, dy);
            double delta = dx;
            if (std::abs(dy) > std::abs(dx)) {
                if (!options_.takesUprightScroll) return false;
                delta = dy;
            }
            if (delta == 0 || content_ <= get_width()) return false;
            // A wheel's notch moves as far as a scrolled window's would; a touchpad moves by
            // the point.
            bool wheel = gtk_event_controller_scroll_get_unit(scroll->gobj()) == GDK_SCROLL_UNIT_WHEEL;
            scrollBy(wheel ? delta * std::pow(std::max(1, get_width()), 2.0 / 3.0) : delta);
            return true;
        },
        false);
    add_controller(scroll);

    // A widget tabbed to inside the child scrolls into view, as it would in a scrolled
    // window: the window says where the focus went, and whether the keyboard moved it
    // (a window gives its first control the focus unasked, which must not scroll).
    signal_realize().connect([this] {
        forgetRoot();
        root_ = gtk_widget_get_root(gobj());
        if (!GTK_IS_WINDOW(root_)) return;
        g_object_add_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
        auto follow = G_CALLBACK(+[](SideScroller* self) { self->followFocus(); });
        focusChanged_ = g_signal_connect_swapped(root_, "notify::focus-widget", follow, this);
        focusShown_ = g_signal_connect_swapped(root_, "notify::focus-visible", follow, this);
    });
    signal_unrealize().connect([this] { forgetRoot(); });
}

SideScroller::~SideScroller() { forgetRoot(); }

void SideScroller::forgetRoot() {
    if (!root_) return;
    g_signal_handler_disconnect(root_, focusChanged_);
    g_signal_handler_disconnect(root_, focusShown_);
    g_object_remove_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
    root_ = nullptr;
    focused_ = nullptr;
}

void SideScroller::followFocus() {
    auto* focus = root_ && gtk_window_get_focus_visible(GTK_WINDOW(root_)) ? gtk_root_get_focus(root_) : nullptr;
    // The part of the child that holds the focus (a tab, with its close button) is shown whole.
    if (focus && !gtk_widget_is_ancestor(focus, child_.gobj())) focus = nullptr;
    while (focus && gtk_widget_get_parent(focus) != child_.gobj()) focus = gtk_widget_get_parent(focus);
    auto* inside = focus ? Glib::wrap(focus) : nullptr;
    if (inside == focused_) return;
    focused_ = inside;
    following_ = focused_ || kept_;
    queue_allocate();
}

void SideScroller::keepInView(Gtk::Widget* widget) {
    kept_ = widget;
    following_ = widget != nullptr;
    queue_allocate();
}

void SideScroller::scrollBy(double delta) {
    scrollTo(std::clamp(offset_ + delta, 0.0, double(std::max(0, content_ - get_width()))));
}

void SideScroller::showSpan(double start, double end) { scrollTo(offsetShowing(offset_, get_width(), content_, start, end)); }

void SideScroller::scrollTo(double offset) {
    following_ = false;
    if (offset == offset_) return;
    offset_ = offset;
    place(get_width(), get_height());
    // Moving the child lays nothing out, and nothing else may ask for a layout: a part
    // that is given only what is in sight (a long line) learns of the move in one, as
    // it does from a scrolled window's scroll.
    queue_allocate();
}

double SideScroller::offsetShowing(double offset, double view, double content, double start, double end) {
    if (end - start > view || start < offset)
        offset = start;
    else if (end > offset + view)
        offset = end - view;
    return std::clamp(offset, 0.0, std::max(0.0, content - view));
}

SideScroller::Fades SideScroller::fades(double offset, double view, double content) {
    // Half a point of slack: layout in fractions must not leave a fade over an edge that
    // is whole.
    constexpr double slack = 0.5;
    return {offset > slack, offset + view < content - slack};
}

Gtk::SizeRequestMode SideScroller::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void SideScroller::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
    child_.measure(orientation, -1, minimum, natural, minimumBaseline, naturalBaseline);
    // Sideways the view shrinks to nothing when it must: the child scrolls instead.
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = 0;
        if (!options_.asksChildWidth) natural = 0;
    }
    minimumBaseline = naturalBaseline = -1;
}

void SideScroller::size_allocate_vfunc(int width, int height, int) {
    int minimum = 0, natural = 0, ignored = 0;
    child_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    int content = std::max(natural, width);
    if (width != width_ || content != content_) following_ = following_ || kept_;
    width_ = width;
    content_ = content;
    place(width, height);
    auto* target = focused_ ? focused_ : kept_;
    if (!following_ || !target || !target->is_ancestor(child_)) return;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(target->gobj(), child_.gobj(), &bounds)) return;
    // A part with the focus wider than the view (a text that keeps its caret in view
    // itself) stays where it is.
    if (target == focused_ && bounds.size.width > width) return;
    double shown = offsetShowing(offset_, width, content_, bounds.origin.x, bounds.origin.x + bounds.size.width);
    if (shown == offset_) return;
    offset_ = shown;
    place(width, height);
}

void SideScroller::place(int width, int height) {
    offset_ = std::clamp(offset_, 0.0, double(std::max(0, content_ - width)));
    child_.size_allocate(Gtk::Allocation(-int(std::lround(offset_)), 0, content_, height), -1);
    fades_ = fades(offset_, width, content_);
    int fade = std::min(fadeWidth, width / 2);
    leadingFade_.set_child_visible(fades_.leading);
    trailingFade_.set_child_visible(fades_.trailing);
    leadingFade_.size_allocate(Gtk::Allocation(0, 0, fade, height), -1);
    trailingFade_.size_allocate(Gtk::Allocation(width - fade, 0, fade, height), -1);
}

}  // namespace lumbra
