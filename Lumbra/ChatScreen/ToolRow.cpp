/*
 * Shows one tool call as a header button with a state mark and a summary, and under it the result,
 * which a click on the header opens or closes. The constructor builds the widgets once, and show
 * fills them from an item, so one row can show different items in turn. Whether the result is open
 * is kept in the item's state, not in the row, and so stays with the item. Both show and toggle
 * end in showResult, which sets the result's visibility and text.
 */
#include "ChatScreen/ToolRow.h"

#include "Styles/Accessibility.h"
#include "ChatScreen/PangoText.h"
#include "Components/Surface.h"
#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Spacing.h"
#include "Support/Characters.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {
constexpr double iconSize = 14;
constexpr double arcSize = 12;
}  // namespace

// Drops every line feed at the end, then cuts what is left to the limit. "ok\r\n\n" loses one
// byte, then two, and becomes "ok"; a result of line feeds alone becomes empty, which showResult
// hides.
std::string ToolRow::resultText(std::string_view result) {
    // Output usually ends with a line feed, which would show as a blank last line.
    while (result.ends_with('\n')) result.remove_suffix(result.ends_with("\r\n") ? 2 : 1);
    std::string_view head = characters::prefix(result, resultLimit);
    // A prefix as long as the text means nothing was cut, so the ellipsis line is added only to
    // shortened output.
    if (head.size() == result.size()) return std::string(result);
    return std::string(head) + "\n…";
}

std::string ToolRow::stateName(ChatTool::State state) {
    switch (state) {
        case ChatTool::State::running: return "Running";
        case ChatTool::State::done: return "Done";
        case ChatTool::State::failed: return "Failed";
    }
    return {};
}

ToolRow::ToolRow() : Gtk::Box(Gtk::Orientation::VERTICAL), running_(Palette::blueTrack, Palette::blue, 1.5) {
    add_css_class("tool-row");
    set_spacing(int(Spacing::pt6));

    header_.add_css_class("tool-header");
    header_.add_css_class("flat");
    header_.set_has_frame(false);
    header_.set_halign(Gtk::Align::FILL);
    headerRow_.set_spacing(int(Spacing::pt8));
    running_.set_size_request(int(arcSize), int(arcSize));
    running_.set_valign(Gtk::Align::CENTER);
    done_ = Gtk::make_managed<IconImage>(Iconoir::check, iconSize);
    done_->add_css_class("done");
    failed_ = Gtk::make_managed<IconImage>(Iconoir::xmark, iconSize);
    failed_->add_css_class("failed");
    // The spinner and both marks stay in the header together; show makes visible the one that fits
    // the state.
    headerRow_.append(running_);
    headerRow_.append(*done_);
    headerRow_.append(*failed_);
    summary_.add_css_class("tool-summary");
    summary_.add_css_class(Typography::monoSmall.cssClass());
    summary_.set_ellipsize(Pango::EllipsizeMode::END);
    // Keeps the header one line high even when the summary contains line feeds.
    summary_.set_single_line_mode(true);
    summary_.set_xalign(0);
    summary_.set_hexpand(true);
    headerRow_.append(summary_);
    header_.set_child(headerRow_);
    header_.signal_clicked().connect(sigc::mem_fun(*this, &ToolRow::toggle));
    append(header_);

    result_.add_css_class("tool-result");
    Surface::apply(result_, Palette::surface, Palette::border, GlassShape::rounded(Radius::md));
    result_.add_css_class(Typography::monoSmall.cssClass());
    result_.setTakesGivenWidth(false);
    result_.set_selectable(true);
    result_.set_wrap(true);
    // Breaks inside a word where it must, so a long path or other text without spaces wraps within
    // the row.
    result_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    result_.set_xalign(0);
    result_.set_hexpand(true);
    append(result_);
}

void ToolRow::show(const Glib::RefPtr<TranscriptItem>& item) {
    item_ = item;
    const auto* tool = item->item().as<ChatItem::Tool>();
    if (!tool) return;
    bool isRunning = tool->tool.state == ChatTool::State::running;
    running_.set_visible(isRunning);
    done_->set_visible(tool->tool.state == ChatTool::State::done);
    failed_->set_visible(tool->tool.state == ChatTool::State::failed);
    if (isRunning)
        add_css_class("running");
    else
        remove_css_class("running");
    std::string summary = PangoText::valid(tool->tool.summary());
    summary_.set_text(summary);
    Accessibility::setLabel(header_, summary);
    // The state that the spinner and the marks show, for those who don't see them.
    Accessibility::setDescription(header_, stateName(tool->tool.state));
    showResult(tool->tool);
}

// Writes the new state to the item before showResult reads it back. The mark and the summary don't
// depend on it and are left alone.
void ToolRow::toggle() {
    if (!item_) return;
    item_->state.expanded = !item_->state.expanded;
    if (const auto* tool = item_->item().as<ChatItem::Tool>()) showResult(tool->tool);
}

void ToolRow::showResult(const ChatTool& tool) {
    bool expanded = item_ && item_->state.expanded;
    Accessibility::setExpanded(header_, expanded);
    // The text is prepared only when it will be shown, so a closed row doesn't pay for a long
    // result.
    auto text = expanded && tool.result ? resultText(PangoText::valid(*tool.result)) : std::string();
    // An open row whose tool has no result yet shows no empty box, though its header is still
    // reported as expanded.
    result_.set_visible(!text.empty());
    // A hidden label may keep old text: whenever it becomes visible again, the new text is set in
    // this same call.
    if (!text.empty()) result_.set_text(text);
}

}  // namespace lumbra
