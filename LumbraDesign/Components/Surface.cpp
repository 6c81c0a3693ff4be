/*
 * Adds style classes and removes none, so a second call with other colours leaves the first ones
 * on.
 */
#include "Components/Surface.h"

namespace lumbra::Surface {

void apply(Gtk::Widget& widget, const DynamicColor& fill, const DynamicColor& border, GlassShape shape) {
    widget.add_css_class("surface");
    widget.add_css_class(std::string("bg-") + fill.name);
    widget.add_css_class(std::string("border-") + border.name);
    widget.add_css_class(shape.cssClass());
}

}  // namespace lumbra::Surface
