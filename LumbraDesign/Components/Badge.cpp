/*
 * Turns a plain label into a badge with style classes and accent glass that isn't interactive;
 * centring it on both axes keeps a container from stretching it.
 */
#include "Components/Badge.h"

#include "Components/GlassSurface.h"
#include "Tokens/Typography.h"

namespace lumbra {

Badge::Badge(const Glib::ustring& text) : Gtk::Label(text) {
    add_css_class("badge");
    add_css_class(Typography::captionBold.cssClass());
    add_css_class("fg-onAccent");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    GlassSurface::apply(*this, GlassTone::accent, GlassShape::capsule(), false);
}

}  // namespace lumbra
