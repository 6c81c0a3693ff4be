/*
 * Puts the uppercased text into a label whose font and colour come from style classes, the
 * colour's class being built from its name.
 */
#include "Components/Overline.h"

#include "Support/Characters.h"
#include "Tokens/Typography.h"

namespace lumbra {

Overline::Overline(const std::string& text, const DynamicColor& color) : Gtk::Label(characters::uppercased(text)) {
    add_css_class("overline");
    add_css_class(Typography::statusLabel.cssClass());
    add_css_class(std::string("fg-") + color.name);
    set_xalign(0);
    set_visible(!text.empty());
}

}  // namespace lumbra
