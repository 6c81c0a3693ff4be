/*
 * Builds one row with both icons and the label in place from the start, then switches between its
 * error and note looks on each show, so the same row can be shown again with other content.
 */
#include "ChatScreen/NoticeRow.h"

#include "ChatScreen/PangoText.h"
#include "Icons/IconImage.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {
constexpr double iconSize = 14;
}  // namespace

NoticeRow::NoticeRow() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    add_css_class("notice-row");
    set_spacing(int(Spacing::pt8));
    errorIcon_ = Gtk::make_managed<IconImage>(Iconoir::warningCircle, iconSize);
    noteIcon_ = Gtk::make_managed<IconImage>(Iconoir::notes, iconSize);
    for (auto* icon : {errorIcon_, noteIcon_}) {
        icon->set_valign(Gtk::Align::START);
        append(*icon);
    }
    text_.add_css_class(Typography::caption.cssClass());
    text_.setTakesGivenWidth(false);
    text_.set_selectable(true);
    text_.set_wrap(true);
    text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text_.set_xalign(0);
    text_.set_hexpand(true);
    text_.set_valign(Gtk::Align::START);
    append(text_);
}

// Sets every part that depends on isError both ways, so after an error a later note on the same
// row keeps neither the error icon nor the "error" class.
void NoticeRow::show(std::string_view text, bool isError) {
    errorIcon_->set_visible(isError);
    noteIcon_->set_visible(!isError);
    if (isError)
        add_css_class("error");
    else
        remove_css_class("error");
    text_.set_text(PangoText::valid(text));
}

}  // namespace lumbra
