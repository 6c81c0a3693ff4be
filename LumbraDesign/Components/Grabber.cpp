/*
 * Builds a button that stretches across its container and takes the clicks, around a small pill
 * that stays centred at its own size.
 */
#include "Components/Grabber.h"

#include "Components/GlassSurface.h"
#include "Styles/Accessibility.h"

namespace lumbra {

Grabber::Grabber(const std::string& label, std::function<void()> action) {
    add_css_class("lumbra-button");
    add_css_class("grabber");
    set_hexpand(true);
    set_size_request(-1, 20);
    Accessibility::setLabel(*this, label);
    pill_.add_css_class("bg-borderActive");
    pill_.add_css_class(GlassShape::capsule().cssClass());
    pill_.set_size_request(static_cast<int>(width), static_cast<int>(height));
    pill_.set_halign(Gtk::Align::CENTER);
    pill_.set_valign(Gtk::Align::CENTER);
    set_child(pill_);
    // An empty function is not connected, as calling it would throw.
    if (action) signal_clicked().connect(std::move(action));
}

}  // namespace lumbra
