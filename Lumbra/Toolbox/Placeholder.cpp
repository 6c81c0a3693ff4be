/*
 * Claims the spare room both ways, then centres an icon and its caption as one group within it.
 */
#include "Toolbox/Placeholder.h"

#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

Placeholder::Placeholder(const std::string& title, Iconoir icon) : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
    set_hexpand(true);
    set_vexpand(true);
    // Without this the box would fill the height and its children would start at the top.
    set_valign(Gtk::Align::CENTER);
    auto* image = Gtk::make_managed<IconImage>(icon, 28);
    image->add_css_class("fg-textFaint");
    image->set_halign(Gtk::Align::CENTER);
    append(*image);
    auto* label = Gtk::make_managed<TokenLabel>(title, Typography::caption, Palette::textMuted);
    label->set_halign(Gtk::Align::CENTER);
    append(*label);
}

}  // namespace lumbra
