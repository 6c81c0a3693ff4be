/*
 * Builds the whole chip in its constructor: the picture or else the icon, the label, the detail if
 * there is one, and the remove button. The attachment is read only then, so later changes to it
 * don't show. A click just runs the callback passed in; taking the chip out of its row is left to
 * that callback.
 */
#include "ChatScreen/ElementChip.h"

#include <gdkmm/texture.h>

#include "Styles/Accessibility.h"
#include "ChatScreen/ChatViewStyle.h"
#include "ChatScreen/ChipThumbnail.h"
#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The picture of `path`, or none when there is no path or the file is no readable image.
Glib::RefPtr<Gdk::Texture> picture(const std::optional<std::string>& path) {
    if (!path) return {};
    // A missing or damaged file makes GDK throw; the empty result then sends the constructor to
    // the icon.
    try {
        return Gdk::Texture::create_from_filename(*path);
    } catch (const Glib::Error&) {
        return {};
    }
}

Gtk::Label& oneLine(const std::string& text, const FontToken& font, const DynamicColor& color) {
    // Managed, so the container it is appended to owns it. Text too long for the space ends in an
    // ellipsis.
    auto* label = Gtk::make_managed<TokenLabel>(text, font, color);
    label->set_single_line_mode(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_valign(Gtk::Align::CENTER);
    return *label;
}

}  // namespace

ElementChip::ElementChip(const ComposerAttachment& attachment, std::function<void()> remove)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    ChatViewStyle::install();
    add_css_class("element-chip");
    set_valign(Gtk::Align::START);
    set_tooltip_text(attachment.context);
    if (auto texture = picture(attachment.picture)) {
        auto* thumbnail = Gtk::make_managed<ChipThumbnail>(texture, thumbnailWidth, thumbnailHeight, 3);
        thumbnail->set_valign(Gtk::Align::CENTER);
        append(*thumbnail);
        showsPicture_ = true;
    } else {
        auto* icon = Gtk::make_managed<IconImage>(attachment.icon, 14);
        icon->add_css_class(std::string("fg-") + Palette::amber.name);
        icon->set_valign(Gtk::Align::CENTER);
        append(*icon);
    }
    append(oneLine(attachment.label, Typography::captionBold, Palette::text));
    if (attachment.detail) append(oneLine(*attachment.detail, Typography::monoSmall, Palette::mutedText));
    auto* xmark = Gtk::make_managed<IconImage>(Iconoir::xmark, 12);
    xmark->add_css_class(std::string("fg-") + Palette::textMuted.name);
    remove_.set_child(*xmark);
    remove_.add_css_class("chip-remove");
    // With these two settings a click leaves the keyboard focus where it was.
    remove_.set_can_focus(false);
    remove_.set_focus_on_click(false);
    remove_.set_valign(Gtk::Align::CENTER);
    // The button shows only a cross, so assistive technology needs this label to tell which
    // attachment it removes.
    Accessibility::setLabel(remove_, "Remove " + attachment.label);
    remove_.signal_clicked().connect(std::move(remove));
    append(remove_);
}

}  // namespace lumbra
