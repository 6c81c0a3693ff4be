/*
 * Assembles the divider once, in the constructor, and changes nothing afterwards. The optional
 * icon and the overline go into a small box, which becomes the centre child, with a hairline on
 * either side of it. The label text goes to the overline for show and to the accessible name for
 * reading aloud.
 */
#include "Components/LabelDivider.h"

#include "Icons/SymbolIcon.h"
#include "Tokens/Palette.h"
#include "Styles/Accessibility.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"label-divider", GTK_ACCESSIBLE_ROLE_GROUP};
}

LabelDivider::LabelDivider(const std::string& label, std::optional<std::string> symbol)
    : Glib::ObjectBase("LumbraLabelDivider"),
      WidgetClass(info),
      group_(Gtk::Orientation::HORIZONTAL, 6),
      overline_(label, Palette::textMuted) {
    Accessibility::setLabel(*this, label);
    group_.add_css_class("fg-textMuted");
    group_.set_hexpand(false);
    // The icon is appended before the overline so that it comes first. Without a symbol, or when
    // symbolIcon finds none for the name, the group holds the text alone.
    if (symbol)
        if (auto icon = symbolIcon(*symbol)) {
            symbol_.emplace(*icon, IconImage::edgeFor(10));
            group_.append(*symbol_);
        }
    group_.append(overline_);
    // The divider reads as its label alone.
    for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&leading_, &group_, &trailing_})
        Accessibility::setHidden(*part, true);
    // The hairlines share what the label leaves, 10 points from it.
    leading_.set_margin_end(10);
    trailing_.set_margin_start(10);
    set_start_widget(leading_);
    set_center_widget(group_);
    set_end_widget(trailing_);
}

}  // namespace lumbra
