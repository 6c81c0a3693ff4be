/*
 * Builds a notice whose title is fixed at construction while each `show` replaces its detail,
 * giving both to the screen and to assistive technology: the title as the accessible label, the
 * detail as the description.
 */
#include "Toolbox/PaneNoticeView.h"

#include "Toolbox/PaneNotice.h"
#include "Styles/Accessibility.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

const WidgetClass::Info info{"pane-notice", GTK_ACCESSIBLE_ROLE_STATUS};

}  // namespace

PaneNoticeView::PaneNoticeView(Iconoir icon, const std::string& title)
    : Glib::ObjectBase("LumbraPaneNotice"), WidgetClass(info), Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    auto* centre = &paneNotice(*this, icon);
    centre->set_margin_start(24);
    centre->set_margin_end(24);
    title_.set_text(title);
    title_.add_css_class(Typography::rowTitle.cssClass());
    title_.add_css_class("fg-" + std::string(Palette::text.name));
    centre->append(title_);
    // The detail may hold what a page or a folder named: plain text, never markup.
    detail_.set_use_markup(false);
    detail_.add_css_class(Typography::caption.cssClass());
    detail_.add_css_class("fg-" + std::string(Palette::textMuted.name));
    detail_.set_wrap(true);
    // A path can be long and without spaces: this mode breaks inside a word where no word boundary
    // fits, so the text still wraps at about 60 characters.
    detail_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    detail_.set_max_width_chars(60);
    detail_.set_justify(Gtk::Justification::CENTER);
    centre->append(detail_);
    Accessibility::setLabel(*this, title);
}

void PaneNoticeView::show(const std::string& detail) {
    detail_.set_text(detail);
    Accessibility::setDescription(*this, detail);
}

}  // namespace lumbra
