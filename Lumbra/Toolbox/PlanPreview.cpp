#include "Toolbox/PlanPreview.h"

#include <fstream>

#include "Chat/Library.h"
#include "ChatScreen/MarkdownBlocks.h"
#include "Styles/Accessibility.h"
#include "Support/Characters.h"
#include "Tokens/Typeface.h"
#include "Tokens/Typography.h"

namespace lumbra {

PlanPreview::PlanPreview(const std::filesystem::path& file) {
    add_css_class("plan-preview");
    add_css_class(Typography::caption.cssClass());
    add_css_class("fg-textSecondary");
    add_css_class("bg-field");
    set_xalign(0);
    set_yalign(0);
    set_wrap(true);
    set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    set_hexpand(true);
    set_vexpand(true);
    set_valign(Gtk::Align::FILL);
    set_halign(Gtk::Align::FILL);
    // The text is the preview of a card that is named for assistive technology already.
    Accessibility::setHidden(*this, true);
    show(file);
}

void PlanPreview::show(const std::filesystem::path& file) {
    auto markdown = text(file);
    set_markup(MarkdownBlocks::markup(MarkdownBlocks::inlineText(markdown), typeface::query(Typeface::mono).family));
}

std::string PlanPreview::text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // 600 characters are far fewer bytes than this; a plan of any size costs the main
    // loop no more than one read of it.
    std::string content(Library::previewBytes, '\0');
    in.read(content.data(), std::streamsize(content.size()));
    content.resize(std::size_t(in.gcount()));
    if (in.bad()) return {};
    // A read cut short may end inside a character.
    if (content.size() == Library::previewBytes)
        for (int i = 0; i < 3 && !characters::isUTF8(content); ++i) content.pop_back();
    if (!characters::isUTF8(content)) return {};
    return std::string(characters::prefix(content, shownCharacters));
}

}  // namespace lumbra
