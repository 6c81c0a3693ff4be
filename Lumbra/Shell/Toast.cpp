/*
 * Ties the capsule's visibility and opacity to an observed optional string: a change runs
 * `refresh`, which fades from the current opacity. Where the toast lies is worked out separately:
 * `placement` measures it and asks `left` for the horizontal place. The observed text is held by
 * reference and must outlive the toast.
 */
#include "Shell/Toast.h"

#include <algorithm>
#include <cmath>

#include "Tokens/Motion.h"
#include "Tokens/Typography.h"

namespace lumbra {

Toast::Toast(Observed<std::optional<std::string>>& text) : source_(text) {
    add_css_class("toast");
    label_.add_css_class(Typography::caption.cssClass());
    label_.set_valign(Gtk::Align::CENTER);
    label_.set_single_line_mode(true);
    append(label_);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::END);
    set_margin_bottom(24);
    set_can_target(false);
    set_visible(false);
    set_opacity(0);
    source_.changed.connect(sigc::mem_fun(*this, &Toast::refresh));
    refresh();
}

double Toast::left(double window, double width, std::optional<Span> avoid) {
    double centred = (window - width) / 2;
    // The capsule keeps a little air between itself and the control.
    constexpr double gap = 8;
    // Window 1000, toast 200, control 550 to 650: centred is 400, and 400 + 200 + 8 passes 550, so
    // it must move. After gives 658 (258 away), before gives 342 (58 away): 342 wins. A tie goes
    // after; if neither side fits, it stays centred over the control.
    if (!avoid || centred + width + gap <= avoid->left || centred >= avoid->right + gap) return centred;
    double after = avoid->right + gap, before = avoid->left - gap - width;
    bool afterFits = after + width <= window, beforeFits = before >= 0;
    if (afterFits && (!beforeFits || after - centred <= centred - before)) return after;
    if (beforeFits) return before;
    return centred;
}

Gdk::Rectangle Toast::placement(Gtk::Widget& window, Gtk::Widget* avoid) {
    int minimum = 0, width = 0, height = 0, ignored = 0;
    measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, ignored, ignored);
    width = std::min(width, window.get_width());
    measure(Gtk::Orientation::VERTICAL, width, minimum, height, ignored, ignored);
    // The toast's own bottom margin holds it off the window's edge.
    int top = window.get_height() - height;
    std::optional<Span> span;
    graphene_rect_t bounds;
    // Only a drawn control that reaches into the toast's own strip of the window counts; one
    // higher up leaves it centred.
    if (avoid && avoid->is_drawable() && gtk_widget_compute_bounds(avoid->gobj(), window.gobj(), &bounds) &&
        bounds.origin.y + bounds.size.height > top && bounds.origin.y < window.get_height())
        span = Span{bounds.origin.x, bounds.origin.x + bounds.size.width};
    return {int(std::lround(left(window.get_width(), width, span))), top, width, height};
}

void Toast::refresh() {
    const auto& text = source_.get();
    if (text) {
        label_.set_text(*text);
        set_visible(true);
    } else if (!get_visible()) {
        return;
    }
    double target = text ? 1 : 0;
    fade_ = Motion::fade.animate(*this, get_opacity(), target, [this, target](double value) {
        set_opacity(value);
        // Hidden only at the end of a fade out, so the text stays readable until then.
        if (target == 0 && value <= 0) set_visible(false);
    });
}

}  // namespace lumbra
