/*
 * Assembles a row of optional icon, title and remove button, and gives the row itself the
 * accessible label. A click on the button only runs the given callback; taking the chip away is up
 * to the owner.
 */
#include "Components/IntentChip.h"

#include "Icons/SymbolIcon.h"
#include "Tokens/Size.h"
#include "Tokens/Typography.h"
#include "Styles/Accessibility.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"intent-chip", GTK_ACCESSIBLE_ROLE_GROUP};
}

IntentChip::IntentChip(const std::string& symbol, const std::string& title, const std::string& removeLabel,
                       std::function<void()> remove)
    : Glib::ObjectBase("LumbraIntentChip"),
      WidgetClass(info),
      Gtk::Box(Gtk::Orientation::HORIZONTAL, 6),
      title_(title),
      removeIcon_(Iconoir::xmark, IconImage::edgeFor(10)) {
    add_css_class("intent-chip");
    set_size_request(-1, static_cast<int>(Size::chip));
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::START);
    Accessibility::setLabel(*this, title);
    // A symbol without an icon leaves `symbol_` empty, and the chip starts with its title.
    if (auto icon = symbolIcon(symbol)) {
        symbol_.emplace(*icon, IconImage::edgeFor(10));
        symbol_->add_css_class("fg-amber");
        symbol_->set_valign(Gtk::Align::CENTER);
        append(*symbol_);
    }
    title_.add_css_class(Typography::captionBold.cssClass());
    title_.add_css_class("fg-text");
    // The chip already carries the title as its label; hiding the text keeps it from being read
    // out twice.
    Accessibility::setHidden(title_, true);
    append(title_);
    removeIcon_.add_css_class("fg-textMuted");
    removeButton_.set_child(removeIcon_);
    removeButton_.add_css_class("lumbra-button");
    removeButton_.add_css_class("intent-chip-remove");
    removeButton_.set_size_request(static_cast<int>(Size::hitTarget), static_cast<int>(Size::chip));
    Accessibility::setLabel(removeButton_, removeLabel);
    // An empty callback is left unconnected, since calling it would throw.
    if (remove) removeButton_.signal_clicked().connect(std::move(remove));
    append(removeButton_);
}

}  // namespace lumbra
