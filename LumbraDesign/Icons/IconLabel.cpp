/*
 * Lines up an icon and a title in a row; a font class on the row reaches both by inheritance.
 */
#include "Icons/IconLabel.h"

namespace lumbra {

IconLabel::IconLabel(const std::string& title, Iconoir icon)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6), icon_(icon), title_(title) {
    icon_.set_valign(Gtk::Align::CENTER);
    title_.set_xalign(0);
    append(icon_);
    append(title_);
}

void IconLabel::setFont(const FontToken& font) { add_css_class(font.cssClass()); }

}  // namespace lumbra
