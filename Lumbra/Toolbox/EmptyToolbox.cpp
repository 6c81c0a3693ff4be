#include "Toolbox/EmptyToolbox.h"

#include "ChatScreen/CardButton.h"
#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"
#include "Toolbox/Toolbox.h"

namespace lumbra {

EmptyToolbox::EmptyToolbox(Toolbox& toolbox) : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_hexpand(true);
    set_vexpand(true);
    set_margin(40);
    auto* image = Gtk::make_managed<IconImage>(Iconoir::designNib, 28);
    image->add_css_class("fg-textFaint");
    image->set_halign(Gtk::Align::CENTER);
    append(*image);
    auto* title = Gtk::make_managed<TokenLabel>("No canvas yet", Typography::rowTitle, Palette::text);
    title->set_halign(Gtk::Align::CENTER);
    append(*title);
    auto* text = Gtk::make_managed<TokenLabel>("Make one, then ask Claude to design on it with the Canvas chip.",
                                               Typography::caption, Palette::textMuted);
    text->set_wrap(true);
    text->set_justify(Gtk::Justification::CENTER);
    text->set_xalign(0.5);
    append(*text);
    auto* button = Gtk::make_managed<CardButton>("New Canvas", true, [&toolbox] { toolbox.newCanvas(""); });
    button->set_halign(Gtk::Align::CENTER);
    append(*button);
}

}  // namespace lumbra
