/*
 * Sets font and colour through style classes, so the style sheet decides both looks.
 */
#include "Components/TokenLabel.h"

namespace lumbra {

TokenLabel::TokenLabel(const std::string& text, const FontToken& font, const DynamicColor& color) : Gtk::Label(text) {
    add_css_class(font.cssClass());
    add_css_class(std::string("fg-") + color.name);
    set_xalign(0);
}

}  // namespace lumbra
