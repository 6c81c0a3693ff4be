/*
 * Stacks a fixed title over a detail line inside the notice that paneNotice sets up in this box.
 * The constructor sets all that is the same for every page, and show then fills in what depends on
 * the address.
 */
#include "Toolbox/EndedPageView.h"

#include "Toolbox/PaneNotice.h"
#include "Styles/Accessibility.h"
#include "Toolbox/PageDialog.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// Read out as it comes, as a status is.
const WidgetClass::Info info{"ended-page", GTK_ACCESSIBLE_ROLE_STATUS};

}  // namespace

EndedPageView::EndedPageView()
    : Glib::ObjectBase("LumbraEndedPage"), WidgetClass(info), Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    auto* centre = &paneNotice(*this, Iconoir::warningCircle);
    centre->set_margin_start(24);
    centre->set_margin_end(24);
    title_.set_text(PageDialog::endedTitle);
    title_.add_css_class(Typography::rowTitle.cssClass());
    title_.add_css_class("fg-" + std::string(Palette::text.name));
    centre->append(title_);
    // The address is the page's: plain text, never markup.
    detail_.set_use_markup(false);
    detail_.add_css_class(Typography::caption.cssClass());
    detail_.add_css_class("fg-" + std::string(Palette::textMuted.name));
    detail_.set_wrap(true);
    // An address can be one long word without spaces, so lines may also break inside a word.
    detail_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    detail_.set_max_width_chars(60);
    detail_.set_justify(Gtk::Justification::CENTER);
    centre->append(detail_);
    Accessibility::setLabel(*this, PageDialog::endedTitle);
}

// Each call replaces the text of the call before, on screen and in the accessible description
// alike.
void EndedPageView::show(const std::string& url) {
    auto text = PageDialog::endedText(url);
    detail_.set_text(text);
    Accessibility::setDescription(*this, text);
}

}  // namespace lumbra
