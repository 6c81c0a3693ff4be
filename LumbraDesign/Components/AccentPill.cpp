/*
 * Nests a glass capsule in an outer box, so that the place keeps its full height while the visible
 * pill can be lower.
 */
#include "Components/AccentPill.h"

#include "Components/GlassSurface.h"
#include "Tokens/Size.h"
#include "Tokens/Typography.h"

namespace lumbra {

AccentPill::AccentPill(Gtk::Widget& content, double height) {
    set_size_request(-1, static_cast<int>(Size::hitTarget));
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::START);
    pill_.add_css_class("accent-pill");
    pill_.add_css_class(Typography::captionBold.cssClass());
    pill_.add_css_class("fg-onAccent");
    pill_.set_size_request(-1, static_cast<int>(height));
    // Centred, the pill isn't stretched to the outer box: at height 30 it leaves 7 points above
    // and below.
    pill_.set_valign(Gtk::Align::CENTER);
    content.set_valign(Gtk::Align::CENTER);
    pill_.append(content);
    GlassSurface::apply(pill_, GlassTone::accent, GlassShape::capsule(), true);
    append(pill_);
}

}  // namespace lumbra
