/*
 * Derives size, expansion and alignment from the axis, so the line stays thin one way and fills
 * the other.
 */
#include "Components/Hairline.h"

namespace lumbra {

Hairline::Hairline(Gtk::Orientation axis) {
    add_css_class("hairline");
    add_css_class("bg-border");
    bool across = axis == Gtk::Orientation::HORIZONTAL;
    // -1 sets no minimum: horizontal requests (-1, 1), vertical (1, -1).
    set_size_request(across ? -1 : 1, across ? 1 : -1);
    set_hexpand(across);
    set_vexpand(!across);
    set_valign(across ? Gtk::Align::CENTER : Gtk::Align::FILL);
    set_halign(across ? Gtk::Align::FILL : Gtk::Align::CENTER);
}

void Hairline::along(Gtk::Widget& view, Edge edge) {
    view.add_css_class(edge == Edge::top ? "hairline-top" : "hairline-bottom");
}

}  // namespace lumbra
