#include "ChatScreen/AssistantText.h"

#include <giomm/appinfo.h>

#include "ChatScreen/BlockLabel.h"
#include "ChatScreen/PangoText.h"
#include "Components/SideScroller.h"
#include "Components/Surface.h"
#include "Support/MailLink.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typeface.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// A code block: its lines never wrap; a line wider than the row scrolls sideways inside
// the block, and the row takes no width from it.
std::pair<Gtk::Widget*, Gtk::Label*> makeCode() {
    auto* label = Gtk::make_managed<BlockLabel>();
    label->setTakesGivenWidth(false);
    label->add_css_class("code-block");
    label->add_css_class(Typography::mono.cssClass());
    label->set_selectable(true);
    label->set_xalign(0);
    auto* block = Gtk::make_managed<SideScroller>(*label, SideScroller::Options{.asksChildWidth = false});
    block->add_css_class("code-scroller");
    Surface::apply(*block, Palette::surface, Palette::border, GlassShape::rounded(Radius::md));
    block->set_hexpand(true);
    return {block, label};
}

}  // namespace

bool AssistantText::opensLink(std::string_view uri) {
    std::string lower;
    for (char c : uri.substr(0, 8)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower.starts_with("https://") || lower.starts_with("http://") || lower.starts_with("mailto:");
}

Gtk::Label* AssistantText::makeParagraph() {
    auto* label = Gtk::make_managed<BlockLabel>();
    label->add_css_class("markdown-text");
    label->add_css_class(Typography::body.cssClass());
    label->set_selectable(true);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_xalign(0);
    label->set_hexpand(true);
    label->signal_activate_link().connect(
        [label](const Glib::ustring& uri) {
            if (opensLink(uri.raw())) {
                try {
                    Gio::AppInfo::launch_default_for_uri(MailLink::withoutAttachments(uri.raw()));
                } catch (const Glib::Error&) {
                    // No program for it (a mail address without a mail program, say).
                    label->activate_action(std::string(linkActions) + "." + linkFailedAction,
                                           Glib::Variant<Glib::ustring>::create(uri));
                }
            }
            return true;  // handled here: GTK's own handler would open any scheme
        },
        false);
    return label;
}

void AssistantText::showParagraph(Gtk::Label& label, std::string_view markdown) {
    label.set_markup(MarkdownBlocks::markup(MarkdownBlocks::inlineText(markdown), typeface::query(Typeface::mono).family));
}

AssistantText::AssistantText() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    add_css_class("assistant-text");
    set_spacing(int(Spacing::pt8));
}

bool AssistantText::show(std::string_view text, std::size_t newBlocks) {
    auto blocks = MarkdownBlocks::blocks(PangoText::valid(text));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        bool isCode = block.kind == MarkdownBlocks::Block::Kind::code;
        if (i < shown_.size() && shown_[i].kind != block.kind) {
            for (std::size_t j = i; j < shown_.size(); ++j) remove(*shown_[j].view);
            shown_.resize(i);
        }
        if (i == shown_.size()) {
            if (newBlocks-- == 0) return false;
            auto [view, label] = isCode ? makeCode() : std::pair<Gtk::Widget*, Gtk::Label*>{nullptr, makeParagraph()};
            shown_.push_back({block.kind, view ? view : label, label, {}});
            append(*shown_.back().view);
        } else if (shown_[i].text == block.text) {
            continue;  // while an answer streams in, only its last block changes
        }
        shown_[i].text = block.text;
        if (isCode)
            shown_[i].label->set_text(block.text);
        else
            showParagraph(*shown_[i].label, block.text);
    }
    for (std::size_t j = blocks.size(); j < shown_.size(); ++j) remove(*shown_[j].view);
    if (shown_.size() > blocks.size()) shown_.resize(blocks.size());
    return true;
}

}  // namespace lumbra
