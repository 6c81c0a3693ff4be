#include <gtest/gtest.h>

#include <cairomm/surface.h>
#include <glib.h>

#include <deque>
#include <filesystem>
#include <map>

#include "Agent/ChatMirror.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/ChatItemRow.h"
#include "ChatScreen/ChipThumbnail.h"
#include "ChatScreen/CodeText.h"
#include "ChatScreen/ElementChip.h"
#include "Components/SideScroller.h"
#include "ChatScreen/MarkdownBlocks.h"
#include "ChatScreen/NoticeRow.h"
#include "ChatScreen/PangoText.h"
#include "ChatScreen/ProseText.h"
#include "ChatScreen/PermissionCard.h"
#include "ChatScreen/SightColumn.h"
#include "ChatScreen/ToolRow.h"
#include "ChatScreen/TranscriptView.h"
#include "ChatScreen/UserBubble.h"
#include "Scenes/ChatFixtures.h"
#include "Tokens/Typography.h"
#include "WidgetSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace lumbra::ChatFixtures;

namespace {

using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;

// The texts of the labels and code blocks under `root`, in order.
std::vector<std::string> shownTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    findWidget<Gtk::Widget>(root, [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->is_visible() && !label->get_text().empty())
            out.push_back(label->get_text());
        if (auto* code = dynamic_cast<CodeText*>(&widget); code && !code->text().empty()) out.push_back(code->text());
        if (auto* prose = dynamic_cast<ProseText*>(&widget); prose && !prose->text().empty()) out.push_back(prose->text());
        return false;
    });
    return out;
}

bool shows(Gtk::Widget& root, const std::string& text) {
    for (const auto& shown : shownTexts(root))
        if (shown == text) return true;
    return false;
}

// Whether the transcript shows its end now.
bool atEnd(TranscriptView& view) {
    auto adjustment = view.get_vadjustment();
    return adjustment->get_page_size() > 0 &&
           adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
}

// Whether a label of `text` is drawn in its window now.
bool drawn(Gtk::Widget& root, const std::string& text) {
    return findWidget<Gtk::Label>(root, [&](Gtk::Label& label) { return label.is_drawable() && label.get_text().raw() == text; });
}

class RowViews : public ::testing::Test {
protected:
    std::vector<AgentRequest> sent;
    ChatMirror mirror{Chat{}, Project{}, [this](const AgentRequest& request) { sent.push_back(request); }};

    void SetUp() override { GtkSession::get(); }

    std::deque<ChatItem> items;  // the rows refer to their items, which stay here

    const ChatItem& keep(ChatItem value) { return items.emplace_back(std::move(value)); }
    // The transcript of `chat` in `window`, drawn and settled.
    static TranscriptView& showTranscript(Gtk::Window& window, ChatMirror& chat) {
        window.set_default_size(700, 600);
        auto* view = Gtk::make_managed<TranscriptView>(chat);
        window.set_child(*view);
        EXPECT_TRUE(present(window));
        // A new transcript follows its end: there once the rows near it are laid out.
        EXPECT_TRUE(runLoopUntil([&] { return atEnd(*view); }) && nextFrame(GTK_WIDGET(view->gobj()), 2));
        return *view;
    }
    Glib::RefPtr<TranscriptItem> item(ChatItem value) { return TranscriptItem::create(keep(std::move(value))); }
};

// Text from the chat reaches Pango escaped: markup characters show as themselves and
// bytes that are no UTF-8 become replacement characters.
TEST_F(RowViews, TranscriptTextNeverBecomesMarkup) {
    std::string hostile = "<b>bold?</b> & <span foreground=\"red\">x</span> \xff";
    std::string shown = "<b>bold?</b> & <span foreground=\"red\">x</span> \uFFFD";

    UserBubble bubble;
    bubble.show(hostile);
    EXPECT_EQ(shownTexts(bubble), std::vector<std::string>{shown});

    AssistantText assistant;
    assistant.show(hostile + "\n\n```\n" + hostile + "\n```");
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{shown, shown}));
    assistant.show("**<i>&amp;</i>**");
    EXPECT_EQ(shownTexts(assistant), std::vector<std::string>{"<i>&</i>"});

    NoticeRow notice;
    notice.show(hostile, true);
    EXPECT_EQ(shownTexts(notice), std::vector<std::string>{shown});

    ToolRow tool;
    auto call = item(toolItem("t", "Bash", JSONValue::object(O{{"command", "echo '<b>' \xff"}}), ChatTool::State::done,
                              "<i>out</i> &"));
    tool.show(call);
    call->state.expanded = true;
    tool.show(call);
    EXPECT_EQ(shownTexts(tool), (std::vector<std::string>{"Bash echo '<b>' \uFFFD", "<i>out</i> &"}));
}

// A long answer arriving at once is shown a few labels per call, in order, the blocks
// already shown kept up to date, until the whole text stands; a long block comes a few
// of its pieces a call.
TEST_F(RowViews, AssistantTextAddsAtMostTheNewLabelsItIsAllowed) {
    constexpr std::size_t two = 2 * AssistantText::labelCost;
    AssistantText assistant;
    EXPECT_FALSE(assistant.show("one\n\ntwo\n\n```\nthree\n```\n\nfour", two));
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(assistant.show("one!\n\ntwo\n\n```\nthree\n```\n\nfour\n\nfive", two));
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{"one!", "two", "three", "four"}));
    EXPECT_TRUE(assistant.show("one!\n\ntwo\n\n```\nthree\n```\n\nfour\n\nfive", two));
    EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{"one!", "two", "three", "four", "five"}));
    EXPECT_TRUE(assistant.show("one", 0));
    EXPECT_EQ(shownTexts(assistant), std::vector<std::string>{"one"});

    // A long code block comes as much of its text a call as the budget allows, a new
    // block's view costing a label's worth first; the text shown is always the block's start.
    std::string line(99, 'x');
    std::string code;
    for (int i = 0; i < 100; ++i) code += line + "\n";
    std::string text = "one\n\n```\n" + code + "```\n\nafter";
    code.pop_back();
    auto shownCode = [&] {
        auto* shown = findWidget<CodeText>(assistant);
        return shown ? shown->text() : std::string();
    };
    std::size_t before = 0, calls = 0;
    for (; !assistant.show(text, AssistantText::labelCost); ++calls) {
        std::string now = shownCode();
        EXPECT_TRUE(code.starts_with(now));
        EXPECT_LE(now.size(), before + AssistantText::labelCost);
        before = now.size();
    }
    EXPECT_GE(calls, code.size() / AssistantText::labelCost);
    EXPECT_EQ(shownCode(), code);
    EXPECT_TRUE(shows(assistant, "after"));

    // Many blocks, then fewer: the views go from the end, in order.
    for (int count : {150, 70, 129}) {
        std::string many;
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            expected.push_back((i % 3 ? "paragraph " : "code ") + std::to_string(i));
            many += i % 3 ? expected.back() + "\n\n" : "```\n" + expected.back() + "\n```\n";
        }
        EXPECT_TRUE(assistant.show(many));
        EXPECT_EQ(shownTexts(assistant), expected);
    }
}

// A long block streamed into the answer is whole at every step, one text: a paragraph
// keeps all but its last piece as it was, a code block all it showed (CR LF line ends
// too, cut anywhere), and short paragraphs lay out only the labels the text reached. A
// text that is no continuation is shown afresh.
TEST_F(RowViews, AStreamedLongBlockLaysOutOnlyWhatItAdds) {
    std::string lines, words;
    for (int i = 0; lines.size() < 100'000; ++i) lines += "    total += price(line" + std::to_string(i) + ");\n";
    for (int i = 0; words.size() < 3 * PangoText::pieceBytes; ++i) words += "word" + std::to_string(i) + " ";
    std::string crlf;
    for (char c : "Intro\n\n```cpp\n" + lines + words + "\n```\n\nAfter") crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {"Intro\n\n```cpp\n" + lines + words + "\n```\n\nAfter",
                                     "Intro\n\n" + lines + words + "\n\nAfter", crlf}) {
        // What the text read whole shows: each paragraph's text, each code block's lines.
        auto expected = [](std::string_view shown) {
            std::vector<std::string> out;
            for (const auto& block : MarkdownBlocks::blocks(shown)) {
                if (block.kind == MarkdownBlocks::Block::Kind::code) {
                    if (auto code = CodeText::lines(block.text); !code.empty()) out.push_back(code);
                    continue;
                }
                out.push_back(block.text);
            }
            return out;
        };
        AssistantText assistant;
        std::map<Gtk::Label*, Glib::RefPtr<Pango::Layout>> layouts;
        // A mark after the code shown stays after it when text is only added.
        Glib::RefPtr<Gtk::TextBuffer::Mark> shownEnd, keptEnd;
        int shownChars = 0, keptChars = 0;
        std::size_t length = 0;
        for (std::size_t step : {1000, 1, 37, 4097, 16384}) {
            for (int repeat = 0; repeat < 6 && length < text.size(); ++repeat) {
                length = std::min(text.size(), length + step);
                ASSERT_TRUE(assistant.show(std::string_view(text).substr(0, length)));
                if (auto* code = findWidget<CodeText>(assistant)) {
                    auto buffer = code->view().get_buffer();
                    if (shownEnd) {
                        EXPECT_EQ(shownEnd->get_iter().get_offset(), shownChars) << length;
                    } else {
                        shownEnd = buffer->create_mark(buffer->end(), true);
                    }
                    buffer->move_mark(shownEnd, buffer->end());
                    shownChars = buffer->end().get_offset();
                }
                if (auto* prose = findWidget<ProseText>(assistant)) {
                    // The last piece is at most a piece long, and all before it stays.
                    auto buffer = prose->view().get_buffer();
                    if (keptEnd) {
                        EXPECT_EQ(keptEnd->get_iter().get_offset(), keptChars) << length;
                    }
                    keptChars = std::max(0, buffer->end().get_offset() - int(PangoText::pieceBytes) - 1);
                    if (!keptEnd) keptEnd = buffer->create_mark(buffer->begin(), true);
                    buffer->move_mark(keptEnd, buffer->get_iter_at_offset(keptChars));
                }
                ASSERT_EQ(shownTexts(assistant), expected(std::string_view(text).substr(0, length))) << length;
                // A label laid out again has a new layout; the old ones are kept so their
                // addresses are not taken again.
                std::size_t laidOut = 0;
                findWidget<Gtk::Label>(assistant, [&](Gtk::Label& label) {
                    auto& layout = layouts[&label];
                    if (layout != label.get_layout()) ++laidOut;
                    layout = label.get_layout();
                    return false;
                });
                EXPECT_LE(laidOut, 3 + step / PangoText::pieceBytes) << length;
            }
        }
        ASSERT_TRUE(assistant.show(text));
        EXPECT_EQ(shownTexts(assistant), expected(text));
        assistant.show("One\n\n```\ntwo\n```");
        EXPECT_EQ(shownTexts(assistant), (std::vector<std::string>{"One", "two"}));
    }
}

TEST_F(RowViews, UserBubbleShowsChipsAndStandsAtTheLeadingEdgeWithoutWords) {
    UserBubble bubble;
    bubble.show(everyRowKind()[0].as<ChatItem::User>()->text);
    EXPECT_TRUE(shows(bubble, "Make the checkout button stand out — it gets lost next to <b>Cancel</b> & the total."));
    EXPECT_TRUE(shows(bubble, "button.buy"));
    EXPECT_TRUE(shows(bubble, "Canvas · Checkout · R2"));
    EXPECT_EQ(bubble.get_halign(), Gtk::Align::FILL);

    bubble.show("<canvas-annotations count=\"1\">\nmarks\n</canvas-annotations>");
    EXPECT_EQ(shownTexts(bubble), std::vector<std::string>{"Annotations · 1 mark sent from the canvas"});
    EXPECT_EQ(bubble.get_halign(), Gtk::Align::START);

    bubble.show("   \n ");
    EXPECT_TRUE(shownTexts(bubble).empty());
}

TEST_F(RowViews, ToolRowOpensOnClickAndKeepsItsStateWhenRebound) {
    auto call = item(toolItem("t", "Bash", JSONValue::object(O{{"command", "make"}}), ChatTool::State::running));
    ToolRow row;
    row.show(call);
    auto* header = findWidget<Gtk::Button>(row);
    ASSERT_TRUE(header);
    emitClicked(*header);  // no result yet: the flag flips, nothing more shows
    EXPECT_TRUE(call->state.expanded);
    EXPECT_EQ(shownTexts(row), std::vector<std::string>{"Bash make"});

    call->update(keep(toolItem("t", "Bash", JSONValue::object(O{{"command", "make"}}), ChatTool::State::done, "built")));
    ToolRow recycled;  // another row widget bound to the same item later
    recycled.show(call);
    EXPECT_EQ(shownTexts(recycled), (std::vector<std::string>{"Bash make", "built"}));
}

TEST_F(RowViews, PermissionRowsByStateAndKind) {
    auto bash = JSONValue::object(O{{"command", "ls -la"}});
    struct Case {
        ChatItem item;
        std::vector<std::string> buttons;
        std::vector<std::string> texts;
    };
    for (const auto& c : std::vector<Case>{
             {permissionItem("p", "Bash", bash, ChatPermission::State::pending, "List files"), {"Allow", "Deny…"},
              {"Bash List files?", "ls -la", "Allow", "Deny…"}},
             {permissionItem("p", "Bash", bash, ChatPermission::State::allowed), {}, {}},
             {permissionItem("p", "Bash", bash, ChatPermission::State::denied), {}, {"Denied: Bash ls -la"}},
             {permissionItem("p", "ExitPlanMode", JSONValue::object(O{{"plan", "Ship"}})),
              {"Approve and build", "Keep planning…"},
              {"Plan ready", "Ship", "The plan is open in the toolbox, where you can edit it before approving.",
               "Approve and build", "Keep planning…"}},
             {permissionItem("p", "AskUserQuestion", JSONValue::object(O{})), {"Answer"}, {"Answer"}},
         }) {
        PermissionCard card(mirror);
        card.show(item(c.item));
        std::vector<std::string> buttons;
        findWidget<CardButton>(card, [&](CardButton& b) {
            buttons.push_back(b.get_label());
            return false;
        });
        EXPECT_EQ(buttons, c.buttons) << c.item.id();
        EXPECT_EQ(shownTexts(card), c.texts);
    }
    EXPECT_TRUE(sent.empty());
}

// A tile holds its label and, when there is one, its description: no more.
TEST_F(RowViews, AnOptionTileIsAsTallAsWhatItHolds) {
    auto option = [](const char* label, std::optional<const char*> description) {
        JSONValue::Object out{{"label", JSONValue(label)}};
        if (description) out["description"] = JSONValue(*description);
        return JSONValue(std::move(out));
    };
    auto input = JSONValue::object(
        O{{"questions", JSONValue(JSONValue::Array{JSONValue::object(
                            O{{"question", "Which database?"},
                              {"options", JSONValue(JSONValue::Array{option("SQLite", "One file beside the app"),
                                                                     option("Postgres", std::nullopt)})}})})}});
    Gtk::Window window;
    window.set_default_size(500, 400);
    auto* card = Gtk::make_managed<PermissionCard>(mirror);
    card->show(item(permissionItem("q", "AskUserQuestion", input)));
    window.set_child(*card);
    ASSERT_TRUE(present(window));
    std::vector<Gtk::Button*> tiles;
    findWidget<Gtk::Button>(*card, [&](Gtk::Button& b) {
        if (b.has_css_class("option-tile")) tiles.push_back(&b);
        return false;
    });
    ASSERT_EQ(tiles.size(), 2u);
    auto* stack = tiles[1]->get_child();
    auto* label = findWidget<Gtk::Label>(*stack);
    ASSERT_TRUE(label);
    auto tile = boundsIn(*tiles[1], *card), inside = boundsIn(*label, *tiles[1]);
    // 9 points of padding and a 1-point border on each side.
    EXPECT_FLOAT_EQ(tile.size.height, inside.size.height + 20);
    EXPECT_GT(boundsIn(*tiles[0], *card).size.height, tile.size.height + 8) << "the description's line";
}

TEST_F(RowViews, DenyingShowsTheReasonFieldAndSendsTheTrimmedReason) {
    auto asked = item(permissionItem("p", "Bash", JSONValue::object(O{{"command", "ls"}})));
    PermissionCard card(mirror);
    card.show(asked);
    emitClicked(*findWidget<CardButton>(card, [](CardButton& b) { return b.get_label() == "Deny…"; }));
    EXPECT_TRUE(asked->state.denying);
    auto* field = findWidget<Gtk::Entry>(card);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->get_placeholder_text(), "Tell Claude what to do instead");
    field->set_text(" \n ");
    g_signal_emit_by_name(field->gobj(), "activate");
    g_signal_emit_by_name(field->gobj(), "activate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(encodeLine(sent[0]), encodeLine(AgentRequest{AgentRequest::Answer{
                                       "", "p", ClaudePermissionDecision::deny("The person said no.", false)}}));
    EXPECT_FALSE(field->get_parent()->is_sensitive());
}

// Return in the reason field sends the answer; the focus leaves the field before it is
// disabled, so the field is never left focused without hearing of it.
TEST_F(RowViews, AnsweringFromTheReasonFieldMovesTheFocusOutFirst) {
    Gtk::Window window;
    auto* card = Gtk::make_managed<PermissionCard>(mirror);
    auto asked = item(permissionItem("p", "Bash", JSONValue::object(O{{"command", "ls"}})));
    card->show(asked);
    window.set_child(*card);
    ASSERT_TRUE(present(window));
    emitClicked(*findWidget<CardButton>(*card, [](CardButton& b) { return b.get_label() == "Deny…"; }));
    auto* field = findWidget<Gtk::Entry>(*card);
    ASSERT_TRUE(field);
    ASSERT_TRUE(runLoopUntil([&] { return field->has_focus() || (window.get_focus() && window.get_focus()->is_ancestor(*field)); }));
    g_signal_emit_by_name(field->gobj(), "activate");
    ASSERT_EQ(sent.size(), 1u);
    auto* focus = window.get_focus();
    EXPECT_TRUE(!focus || !(focus == field || focus->is_ancestor(*field)));
}

TEST(ChipThumbnail, APictureCoversItsFrameCentredAndCropped) {
    using P = ChipThumbnail::Placement;
    EXPECT_EQ(ChipThumbnail::cover(28, 20, 1280, 96), (P{-119.33333333333334, 0, 266.66666666666669, 20}));
    EXPECT_EQ(ChipThumbnail::cover(28, 20, 240, 900), (P{0, -42.5, 28, 105}));
    EXPECT_EQ(ChipThumbnail::cover(28, 20, 14, 10), (P{0, 0, 28, 20}));  // a small picture is enlarged
    EXPECT_EQ(ChipThumbnail::cover(28, 20, 0, 10), (P{0, 0, 28, 20}));   // an empty picture fills the frame
}

// A chip with a picture is as high as one without, whatever the picture's shape, and
// no wider than its parts.
TEST_F(RowViews, AChipsPictureStaysInItsFrame) {
    std::unique_ptr<char, decltype(&g_free)> made(g_dir_make_tmp("lumbra-chips-XXXXXX", nullptr), g_free);
    std::filesystem::path folder = made.get();
    auto picture = [&](const char* name, int width, int height) {
        auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
        surface->write_to_png((folder / name).string());
        return (folder / name).string();
    };
    auto attachment = [&](std::optional<std::string> file) {
        return ComposerAttachment{UUID::random(), "button.buy", std::string("120×40"), Iconoir::cursorPointer,
                                  std::move(file), "<picked-element>"};
    };
    Gtk::Window window;
    Gtk::Box column(Gtk::Orientation::VERTICAL, 8);
    ElementChip wide(attachment(picture("wide.png", 1280, 96)), [] {});
    ElementChip tall(attachment(picture("tall.png", 240, 900)), [] {});
    ElementChip icon(attachment(std::nullopt), [] {});
    for (auto* chip : {&wide, &tall, &icon}) {
        chip->set_halign(Gtk::Align::START);
        column.append(*chip);
    }
    window.set_child(column);
    ASSERT_TRUE(present(window));
    ASSERT_TRUE(wide.showsPicture() && tall.showsPicture() && !icon.showsPicture());
    for (auto* chip : {&wide, &tall, &icon}) EXPECT_EQ(chip->get_height(), ElementChip::height);
    for (auto* chip : {&wide, &tall}) {
        auto* frame = findWidget<ChipThumbnail>(*chip);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->get_width(), ElementChip::thumbnailWidth);
        EXPECT_EQ(frame->get_height(), ElementChip::thumbnailHeight);
    }
    EXPECT_EQ(wide.get_width(), tall.get_width());
    // The frame is 28 wide where the icon is 14: the rest of the chip is the same.
    EXPECT_EQ(wide.get_width() - icon.get_width(), ElementChip::thumbnailWidth - 14);
}

// A code line of 200 characters neither wraps nor widens its row: it scrolls sideways
// inside the block. Mono text is set without ligatures.
TEST_F(RowViews, ACodeBlockScrollsSidewaysAndKeepsItsCharacters) {
    std::string line(200, 'x');
    line.replace(10, 2, "=>");
    Gtk::Window window;
    window.set_default_size(500, 400);
    AssistantText assistant;
    assistant.show("Before\n\n```\n" + line + "\n```");
    assistant.set_valign(Gtk::Align::START);
    window.set_child(assistant);
    ASSERT_TRUE(present(window));
    auto* block = findWidget<SideScroller>(assistant);
    ASSERT_TRUE(block);
    auto* code = findWidget<CodeText>(*block);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->lineCount(), 1u);
    EXPECT_LE(block->get_width(), 500);
    EXPECT_GT(code->get_width(), block->get_width());
    // The whole line shows: the text view is as wide as its line.
    Gdk::Rectangle end;
    code->view().get_iter_location(code->view().get_buffer()->end(), end);
    EXPECT_LE(end.get_x(), code->view().get_width());
    EXPECT_TRUE(block->fades().trailing);
    // The block is one line high, with its padding, and the view shows that line.
    int minimum = 0, natural = 0, ignored = 0;
    code->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    EXPECT_EQ(block->get_height(), natural);
    EXPECT_LT(natural, 3 * 20 + 20);
    int y = 0, height = 0;
    code->view().get_line_yrange(code->view().get_buffer()->begin(), y, height);
    EXPECT_EQ(code->view().get_height(), height);
    // Its face is the design's mono one, whose style turns contextual forms and ligatures off.
    EXPECT_TRUE(code->view().has_css_class(Typography::mono.cssClass()));
}

TEST_F(RowViews, APlanOfTwoHundredLinesScrollsInsideItsCard) {
    Gtk::Window window;
    window.set_default_size(800, 900);
    PermissionCard* card = Gtk::make_managed<PermissionCard>(mirror);
    card->show(item(permissionItem("p", "ExitPlanMode", JSONValue::object(O{{"plan", planText(200)}}))));
    card->set_valign(Gtk::Align::START);
    window.set_child(*card);
    ASSERT_TRUE(present(window));
    auto* box = findWidget<Gtk::ScrolledWindow>(*card);
    ASSERT_TRUE(box);
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(box->gobj()), GTK_WIDGET(box->gobj()), &bounds));
    EXPECT_EQ(box->get_height(), 140);
    EXPECT_EQ(bounds.size.height, 160);  // with 10 of padding above and below
    EXPECT_LT(card->get_height(), 400);
}

TEST_F(RowViews, TranscriptModelKeepsEachItemsObjectWhileItsIdStays) {
    TranscriptModel model;
    auto items = everyRowKind();
    ChatLog log(items, std::nullopt, 3);  // the rows read their items here
    model.sync(log);
    ASSERT_EQ(model.store()->get_n_items(), items.size());
    auto tool = model.store()->get_item(4);
    tool->state.expanded = true;
    guint changes = 0;
    tool->signalChanged.connect([&] { ++changes; });

    // The running tool finishes, a notice is added and a pending card is withdrawn.
    items[4] = toolItem("tool-3", "mcp__lumbra__browser_open", JSONValue(), ChatTool::State::done, "Opened.");
    items.erase(items.begin() + 5);
    items.push_back(noticeItem("notice-9", "New", false));
    log = ChatLog(items, std::nullopt, 4);
    model.sync(log);
    ASSERT_EQ(model.store()->get_n_items(), items.size());
    EXPECT_EQ(model.store()->get_item(4), tool);
    EXPECT_TRUE(tool->state.expanded);
    EXPECT_EQ(changes, 1u);
    for (guint i = 0; i < items.size(); ++i) EXPECT_EQ(model.store()->get_item(i)->item(), items[i]);

    log = ChatLog();
    model.sync(log);
    EXPECT_EQ(model.store()->get_n_items(), 0u);
}

// A megabyte message of one paragraph, or of many lines: no label holds more than a
// piece of it, only the pieces near the view are made, the pieces stand together as one
// bubble, and its words wrap inside the column.
TEST_F(RowViews, ALongMessageShowsInPiecesLaidOutNearTheViewAndWraps) {
    for (bool paragraph : {true, false}) {
        std::string text;
        for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
            text += paragraph ? "word" + std::to_string(i) + " " : "line " + std::to_string(i) + "\n";
        text.pop_back();  // a message is shown trimmed
        ChatMirror chat(Chat{}, Project{}, [](const AgentRequest&) {});
        chat.load(ChatState{}, ChatLog({userItem("u-0", "Before"), userItem("u-1", text)}, std::nullopt, 0));
        Gtk::Window window;
        auto* view = &showTranscript(window, chat);
        EXPECT_GT(view->model().store()->get_n_items(), 200u);
        EXPECT_LT(view->list().rowsMade(), 20u);

        std::vector<Gtk::Label*> bubbles;
        findWidget<Gtk::Label>(*view, [&](Gtk::Label& label) {
            EXPECT_LE(label.get_text().bytes(), PangoText::pieceBytes);
            if (label.has_css_class("user-bubble") && label.is_drawable()) bubbles.push_back(&label);
            return false;
        });
        ASSERT_FALSE(bubbles.empty());
        if (paragraph) {
            EXPECT_GE(bubbles.size(), 2u) << "the view's height shows more than one piece";
        }
        std::sort(bubbles.begin(), bubbles.end(), [&](Gtk::Label* a, Gtk::Label* b) {
            return boundsIn(*a, *view).origin.y < boundsIn(*b, *view).origin.y;
        });
        for (std::size_t i = 0; i < bubbles.size(); ++i) {
            auto bounds = boundsIn(*bubbles[i], *view);
            EXPECT_LE(bounds.origin.x + bounds.size.width, float(view->get_width()));
            EXPECT_GT(pango_layout_get_line_count(bubbles[i]->get_layout()->gobj()), 1);
            if (i > 0) {
                auto above = boundsIn(*bubbles[i - 1], *view);
                EXPECT_FLOAT_EQ(bounds.origin.y, above.origin.y + above.size.height) << "pieces join";
                EXPECT_FLOAT_EQ(bounds.origin.x, above.origin.x);
            }
        }
        EXPECT_TRUE(std::string_view(text).ends_with(bubbles.back()->get_text().raw())) << "the view shows the end";

        // At the top the message starts where the words start.
        view->get_vadjustment()->set_value(0);
        auto startShown = [&] {
            return findWidget<Gtk::Label>(*view, [&](Gtk::Label& label) {
                return label.is_drawable() &&
                       label.get_text().raw().starts_with(paragraph ? "word0 word1 " : "line 0\nline 1\n");
            });
        };
        runLoopUntil([&] { return drawn(*view, "Before") && startShown(); });
        EXPECT_TRUE(drawn(*view, "Before"));
        EXPECT_TRUE(startShown());
        EXPECT_LT(view->list().rowsBound(), 20u);
    }
}

// A long code block in the transcript is one block in one row, the transcript at its
// end under it; its view lays out only the lines in sight, wherever the transcript
// scrolls, the one line at the top of the view the one it shows there. At rest it draws
// nothing.
TEST_F(RowViews, ALongCodeBlockInTheTranscriptLaysOutTheLinesInSightAndRests) {
    std::string code;
    for (int i = 0; code.size() < 300'000; ++i) code += "line " + std::to_string(i) + " of the file\n";
    code.pop_back();
    ChatMirror chat(Chat{}, Project{}, [](const AgentRequest&) {});
    chat.load(ChatState{}, ChatLog({userItem("u-0", "Show the file"),
                                    assistantItem("a-0", "The file:\n\n```\n" + code + "\n```\n\nThat is all.")},
                                   std::nullopt, 0));
    Gtk::Window window;
    auto* view = &showTranscript(window, chat);

    // The block's one text, and the line its view shows at the top of the transcript's view.
    auto shownCode = [&] {
        CodeText* shown = nullptr;
        findWidget<CodeText>(*view, [&](CodeText& c) {
            EXPECT_FALSE(shown) << "one view holds the block";
            if (c.is_drawable()) shown = &c;
            return false;
        });
        return shown;
    };
    auto lineAtTop = [&](CodeText& shown) {
        auto& text = shown.view();
        graphene_point_t top{0, 0}, inText;
        EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(view->gobj()), GTK_WIDGET(text.gobj()), &top, &inText));
        int bufferX = 0, bufferY = 0;
        text.window_to_buffer_coords(Gtk::TextWindowType::WIDGET, 0, int(inText.y) + 1, bufferX, bufferY);
        Gtk::TextBuffer::iterator at;
        int lineTop = 0;
        text.get_line_at_y(at, bufferY, lineTop);
        auto end = at;
        end.forward_to_line_end();
        return at.get_text(end).raw();
    };
    // The row takes the block in a frame's worth at a time.
    CodeText* shown = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        shown = shownCode();
        return drawn(*view, "That is all.") && atEnd(*view) && shown && shown->text() == code;
    }));
    EXPECT_LT(shown->view().get_height(), view->get_height() + 40) << "only the lines in sight are laid out";
    EXPECT_LT(view->list().rowsMade(), 20u);

    // Scrolled anywhere, the view shows the line that stands there in the block.
    int lineHeight = shown->get_height() / int(shown->lineCount());
    for (double at : {0.0, 0.5, 0.25, 0.999, 0.7}) {
        auto adjustment = view->get_vadjustment();
        adjustment->set_value(at * (adjustment->get_upper() - adjustment->get_page_size()));
        ASSERT_TRUE(nextFrame(GTK_WIDGET(view->gobj()), 2));
        shown = shownCode();
        ASSERT_TRUE(shown);
        graphene_point_t top{0, 0}, inBlock;
        ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(view->gobj()), GTK_WIDGET(shown->gobj()), &top, &inBlock));
        if (inBlock.y < 0) continue;  // the words above the block are at the top
        int line = int(inBlock.y) / lineHeight;
        EXPECT_EQ(lineAtTop(*shown), "line " + std::to_string(line) + " of the file") << at;
        EXPECT_LT(shown->view().get_height(), view->get_height() + 2 * lineHeight) << at;
    }

    // It comes to rest, drawing nothing for a second, at the end and scrolled into the
    // block (the scroll indicator fades first, and the view lays out the block's other
    // lines in idle time).
    auto lastFrame = std::chrono::steady_clock::now();
    auto painted = window.get_frame_clock()->signal_paint().connect([&] { lastFrame = std::chrono::steady_clock::now(); });
    for (double at : {1.0, 0.5}) {
        auto adjustment = view->get_vadjustment();
        adjustment->set_value(at * (adjustment->get_upper() - adjustment->get_page_size()));
        EXPECT_TRUE(runLoopUntil([&] { return std::chrono::steady_clock::now() - lastFrame > std::chrono::seconds(1); },
                                 std::chrono::seconds(60)))
            << at;
    }
    painted.disconnect();
}

// A label that counts the times it is drawn.
class CountedLabel : public Gtk::Label {
public:
    explicit CountedLabel(const std::string& text) : Glib::ObjectBase("LumbraTestCountedLabel"), Gtk::Label(text) {}
    int drawn = 0;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        ++drawn;
        Gtk::Label::snapshot_vfunc(snapshot);
    }
};

// A column of 300 views in a scrolled view draws those in sight and none far from it;
// scrolled to its end, it draws the views that came into sight.
TEST_F(RowViews, ASightColumnDrawsOnlyTheViewsInSight) {
    Gtk::Window window;
    window.set_default_size(400, 300);
    Gtk::ScrolledWindow scroller;
    auto* column = Gtk::make_managed<SightColumn>();
    std::vector<CountedLabel*> labels;
    for (int i = 0; i < 300; ++i) {
        labels.push_back(Gtk::make_managed<CountedLabel>("view " + std::to_string(i)));
        column->append(*labels.back());
    }
    scroller.set_child(*column);
    window.set_child(scroller);
    ASSERT_TRUE(present(window));
    ASSERT_TRUE(runLoopUntil([&] { return labels.front()->drawn > 0; }));
    ASSERT_TRUE(nextFrame(GTK_WIDGET(column->gobj()), 2));
    auto drawnCount = [&] { return std::count_if(labels.begin(), labels.end(), [](auto* l) { return l->drawn > 0; }); };
    EXPECT_LT(drawnCount(), 60);
    EXPECT_EQ(labels.back()->drawn, 0);

    auto adjustment = scroller.get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    EXPECT_TRUE(runLoopUntil([&] { return labels.back()->drawn > 0; }));
    EXPECT_EQ(labels[150]->drawn, 0);
}

TEST_F(RowViews, ALongTranscriptOpensAtItsEndAndMakesRowsOnlyNearTheView) {
    std::vector<ChatItem> items;
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i);
        items.push_back(i % 2 ? assistantItem("a-" + n, "Answer " + n + "\n\nwith **two** paragraphs.")
                              : userItem("u-" + n, "Question " + n));
    }
    mirror.load(ChatState{}, ChatLog(items, std::nullopt, 0));
    Gtk::Window window;
    auto* view = &showTranscript(window, mirror);
    auto& list = view->list();
    auto adjustment = view->get_vadjustment();
    EXPECT_TRUE(drawn(*view, "Answer 2999"));
    EXPECT_NEAR(adjustment->get_value() + adjustment->get_page_size(), adjustment->get_upper(), 1);
    EXPECT_LT(list.rowsMade(), 40u);

    // Scrolled to the top, rows are handed on rather than made.
    adjustment->set_value(0);
    runLoopUntil([&] { return drawn(*view, "Question 0") && !drawn(*view, "Answer 2999"); });
    EXPECT_TRUE(drawn(*view, "Question 0"));
    EXPECT_FALSE(drawn(*view, "Answer 2999"));
    EXPECT_FALSE(list.followsEnd());
    EXPECT_LT(list.rowsMade(), 60u);
    EXPECT_LT(list.rowsBound(), 40u);

    // A new item while the person reads the top leaves the view where it is; once the
    // view is back at the end it follows the end again.
    mirror.apply(ChatUpdate{ChatOp{ChatOp::Notice{"Later notice", false}}});
    ASSERT_TRUE(nextFrame(GTK_WIDGET(view->gobj()), 2)) << "laid out with the new item";
    EXPECT_EQ(adjustment->get_value(), 0);
    EXPECT_TRUE(drawn(*view, "Question 0"));
    list.scrollToEnd();
    ASSERT_TRUE(runLoopUntil([&] { return atEnd(*view); }));
    mirror.apply(ChatUpdate{ChatOp{ChatOp::Notice{"Last notice", false}}});
    runLoopUntil([&] { return drawn(*view, "Last notice") && atEnd(*view); });
    EXPECT_TRUE(drawn(*view, "Last notice"));
    EXPECT_NEAR(adjustment->get_value() + adjustment->get_page_size(), adjustment->get_upper(), 1);
}

}  // namespace
