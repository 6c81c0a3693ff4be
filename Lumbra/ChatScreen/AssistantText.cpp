#include "ChatScreen/AssistantText.h"

#include <tuple>

#include <giomm/appinfo.h>

#include "ChatScreen/BlockLabel.h"
#include "ChatScreen/PangoText.h"
#include "Components/SideScroller.h"
#include "Components/Surface.h"
#include "Support/Characters.h"
#include "Support/MailLink.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typeface.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

using Kind = MarkdownBlocks::Block::Kind;

// A code block: its lines never wrap; a line wider than the row scrolls sideways inside
// the block, and the row takes no width from it.
std::pair<Gtk::Widget*, CodeText*> makeCode() {
    auto* code = Gtk::make_managed<CodeText>();
    auto* block = Gtk::make_managed<SideScroller>(*code, SideScroller::Options{.asksChildWidth = false});
    block->add_css_class("code-scroller");
    Surface::apply(*block, Palette::surface, Palette::border, GlassShape::rounded(Radius::md));
    block->set_hexpand(true);
    return {block, code};
}

// Shows what `budget` allows of `text` in a view that takes it in as it continues, up to
// a character's start: the rest comes in later calls. False when some is left.
template <class View>
bool showWithin(View& view, std::string_view text, std::size_t& budget) {
    std::size_t adding = view.adding(text);
    if (adding <= budget) {
        budget -= adding;
        view.show(text);
        return true;
    }
    std::size_t end = text.size() - adding + budget;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    budget = 0;
    view.show(text.substr(0, end));
    return false;
}

}  // namespace

std::vector<AssistantText::Part> AssistantText::parts(std::string_view given) {
    if (given.size() <= partBytes) return {};
    BlockReader reader;
    reader.append(PangoText::valid(given));
    const std::string& text = reader.text();
    auto blocks = reader.closed();
    auto rest = reader.rest();
    blocks.insert(blocks.end(), rest.begin(), rest.end());
    auto lineStart = [&](std::size_t at) {
        std::size_t feed = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        return feed == std::string::npos ? 0 : feed + 1;
    };
    std::vector<Part> out;
    auto whole = [&](std::size_t from, std::size_t to) {
        std::string_view markdown = std::string_view(text).substr(from, to - from);
        if (!characters::trimWhitespace(markdown).empty()) out.push_back(Part{std::string(markdown)});
    };
    // Parts are cut where a block's first line starts (a code block's fence line), so
    // each reads as the blocks it holds. A block costs a part its bytes, and a short one
    // a label's worth.
    std::size_t cut = 0, cost = 0;
    for (const auto& block : blocks) {
        std::size_t start = block.kind == Kind::code
                                ? lineStart(block.begin > 0 && text[block.begin - 1] == '\n' ? block.begin - 1 : block.begin)
                                : lineStart(block.begin);
        std::size_t bytes = block.end - block.begin;
        if (start > cut && cost + std::max(bytes, labelCost) > partBytes) {
            whole(cut, start);
            cut = start;
            cost = 0;
        }
        cost += std::max(bytes, labelCost);
    }
    whole(cut, text.size());
    if (out.size() < 2) return {};
    return out;
}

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
            openLink(*label, uri.raw());
            return true;  // handled here: GTK's own handler would open any scheme
        },
        false);
    return label;
}

void AssistantText::openLink(Gtk::Widget& from, const std::string& uri) {
    if (!opensLink(uri)) return;
    try {
        Gio::AppInfo::launch_default_for_uri(MailLink::withoutAttachments(uri));
    } catch (const Glib::Error&) {
        // No program for it (a mail address without a mail program, say).
        from.activate_action(std::string(linkActions) + "." + linkFailedAction,
                             Glib::Variant<Glib::ustring>::create(uri));
    }
}

void AssistantText::showParagraph(Gtk::Label& label, std::string_view markdown) {
    label.set_markup(MarkdownBlocks::markup(MarkdownBlocks::inlineText(markdown), typeface::query(Typeface::mono).family));
}

AssistantText::AssistantText() : Glib::ObjectBase("LumbraAssistantText"), SightColumn(blockSpacing) {
    add_css_class("assistant-text");
}

bool AssistantText::show(std::string_view text, std::size_t budget) {
    if (!text.starts_with(received_)) restart();
    std::string_view added = text.substr(received_.size());
    received_.append(added);
    reader_.append(PangoText::valid(added));
    const auto& closed = reader_.closed();
    auto rest = reader_.rest();
    std::size_t count = closed.size() + rest.size();
    for (std::size_t i = settled_; i < count; ++i) {
        const auto& range = i < closed.size() ? closed[i] : rest[i - closed.size()];
        if (i < shown_.size() && shown_[i].kind != range.kind) removeFrom(i);
        if (i == shown_.size()) {
            if (budget == 0) return false;
            Shown made{range.kind, nullptr, nullptr, nullptr, nullptr, std::nullopt};
            std::size_t bytes = reader_.textOf(range).size();
            if (range.kind == Kind::code) {
                std::tie(made.view, made.code) = makeCode();
                budget -= std::min(budget, labelCost);
            } else if (bytes > PangoText::pieceBytes) {
                made.view = made.prose = Gtk::make_managed<ProseText>();  // its text costs what it reads
            } else {
                made.view = made.label = makeParagraph();
                budget -= std::min(budget, std::max(bytes, labelCost));
            }
            add(std::move(made));
        }
        if (!showBlock(shown_[i], range, budget)) return false;
        // A closed block is shown for good: later text never reaches back into it.
        if (i < closed.size()) settled_ = i + 1;
    }
    removeFrom(count);
    return true;
}

void AssistantText::add(Shown made) {
    if (shown_.size() == groups_.size() * groupSize) {
        groups_.push_back(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, blockSpacing));
        append(*groups_.back());
    }
    groups_.back()->append(*made.view);
    shown_.push_back(std::move(made));
}

void AssistantText::removeFrom(std::size_t first) {
    for (std::size_t j = first; j < shown_.size(); ++j) groups_[j / groupSize]->remove(*shown_[j].view);
    if (shown_.size() > first) shown_.resize(first);
    std::size_t groups = (first + groupSize - 1) / groupSize;
    for (std::size_t g = groups; g < groups_.size(); ++g) remove(*groups_[g]);
    if (groups_.size() > groups) groups_.resize(groups);
}

void AssistantText::restart() {
    received_.clear();
    reader_ = BlockReader();
    settled_ = 0;
    // The views stay, to show the new text's blocks of their kind.
    for (auto& shown : shown_) shown.range.reset();
}

void AssistantText::replace(Shown& shown, Gtk::Widget& view) {
    auto* group = static_cast<Gtk::Box*>(shown.view->get_parent());
    group->insert_child_after(view, *shown.view);
    group->remove(*shown.view);
    shown.view = &view;
}

bool AssistantText::showBlock(Shown& shown, const BlockReader::Range& range, std::size_t& budget) {
    if (shown.range == range) return true;
    std::string_view text = reader_.textOf(range);
    if (shown.kind == Kind::code) {
        if (!showWithin(*shown.code, text, budget)) return false;
    } else if (text.size() > PangoText::pieceBytes) {
        // Past what a label lays out cheaply the paragraph moves to a text view, for good
        // while the text continues.
        if (!shown.prose) {
            shown.prose = Gtk::make_managed<ProseText>();
            replace(shown, *shown.prose);
            shown.label = nullptr;
        }
        if (!showWithin(*shown.prose, text, budget)) return false;
    } else {
        if (!shown.label) {
            shown.label = makeParagraph();
            replace(shown, *shown.label);
            shown.prose = nullptr;
        }
        showParagraph(*shown.label, text);
    }
    shown.range = range;
    return true;
}

}  // namespace lumbra
