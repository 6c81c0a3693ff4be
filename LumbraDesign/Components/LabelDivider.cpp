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
      Gtk::Box(Gtk::Orientation::HORIZONTAL, 10),
      group_(Gtk::Orientation::HORIZONTAL, 6),
      overline_(label, Palette::textMuted) {
    Accessibility::setLabel(*this, label);
    group_.add_css_class("fg-textMuted");
    group_.set_hexpand(false);
    if (symbol)
        if (auto icon = symbolIcon(*symbol)) {
            symbol_.emplace(*icon, IconImage::edgeFor(10));
            group_.append(*symbol_);
        }
    group_.append(overline_);
    // The divider reads as its label alone.
    Accessibility::setHidden(overline_, true);
    append(leading_);
    append(group_);
    append(trailing_);
}

}  // namespace lumbra
