// A code block or a paragraph in the transcript is one text: what a person selects in
// it with the pointer or the keys is what they copy, whatever its length, and a code
// block's lines are the reply's lines. These tests go through the widgets a person sees
// (the block's surface and what it holds, the paragraph's text) and real input, not
// through the block's own type.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "Agent/ChatMirror.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/PangoText.h"
#include "ChatScreen/ProseText.h"
#include "ChatScreen/TranscriptView.h"
#include "Components/SideScroller.h"
#include "common/ChildProcess.h"
#include "Scenes/ChatFixtures.h"
#include "WidgetSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace lumbra::ChatFixtures;

namespace {

// `count` lines of code, each `width` characters, numbered.
std::string codeLines(int count, std::size_t width) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string line = "    value" + std::to_string(i) + " = compute(" + std::to_string(i) + ");  // ";
        line.resize(width, char('a' + i % 26));
        out += line + (i + 1 < count ? "\n" : "");
    }
    return out;
}

// The lines [first, end) of `code`, each with its line feed but the block's last.
std::string linesOf(const std::string& code, int first, int end) {
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        std::size_t feed = code.find('\n', at);
        lines.push_back(code.substr(at, feed == std::string::npos ? std::string::npos : feed - at));
        if (feed == std::string::npos) break;
        at = feed + 1;
    }
    std::string out;
    for (int i = first; i < end; ++i) out += lines[std::size_t(i)] + (i + 1 < int(lines.size()) ? "\n" : "");
    return out;
}

// What the display's clipboard holds, once it answers.
std::optional<std::string> clipboardText(Gtk::Widget& widget) {
    std::optional<std::string> text;
    bool done = false;
    auto clipboard = widget.get_clipboard();
    clipboard->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
        try {
            text = clipboard->read_text_finish(result).raw();
        } catch (const Glib::Error&) {
        }
        done = true;
    });
    runLoopUntil([&] { return done; });
    return text;
}

constexpr const char* notCopied = "nothing copied yet";

// Empties the clipboard of what a copy would put there, and waits until it reads so.
void clearClipboard(Gtk::Widget& widget) {
    widget.get_clipboard()->set_text(notCopied);
    runLoopUntil([&] { return clipboardText(widget) == notCopied; });
}

// What a copy put on the clipboard, once it is there; a selection of nothing copies
// nothing, which `wait` tells.
std::string copied(Gtk::Widget& widget, std::chrono::milliseconds wait = eventWait) {
    std::optional<std::string> text;
    runLoopUntil([&] { return (text = clipboardText(widget)) && *text != notCopied; }, wait);
    return text.value_or("");
}

// The app puts a copy on the clipboard at once, in its own process: ten seconds without
// one is a selection of nothing, even on a loaded machine.
constexpr std::chrono::seconds copyWait{10};

// A short account of a copy that isn't `expected`.
std::string differs(const std::string& copy, const std::string& expected) {
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') + !text.empty(); };
    return "copied " + std::to_string(copy.size()) + " bytes in " + std::to_string(lines(copy)) + " lines, not " +
           std::to_string(expected.size()) + " bytes in " + std::to_string(lines(expected));
}

// xdotool's arguments that move the pointer to the point (x, y) of `widget`.
std::vector<std::string> moveTo(Gtk::Widget& widget, double x, double y) {
    return pointerTo(widget, graphene_point_t{float(x), float(y)});
}

// Drags the pointer's first button over `widget` from (x, fromY) to (x, toY), through a
// point beside the middle, as a hand does.
bool drag(Gtk::Widget& widget, double x, double fromY, double toY) {
    std::vector<std::string> arguments = moveTo(widget, x, fromY);
    auto middle = moveTo(widget, x + 40, (fromY + toY) / 2);
    auto end = moveTo(widget, x, toY);
    arguments.insert(arguments.end(), {"mousedown", "1", "sleep", "0.1"});
    arguments.insert(arguments.end(), middle.begin(), middle.end());
    arguments.insert(arguments.end(), {"sleep", "0.1"});
    arguments.insert(arguments.end(), end.begin(), end.end());
    arguments.insert(arguments.end(), {"sleep", "0.1", "mouseup", "1"});
    return xdotool(arguments);
}

// The first code block's surface drawn under `root`.
SideScroller* block(Gtk::Widget& root) {
    return findWidget<SideScroller>(root, [](SideScroller& scroller) { return scroller.is_drawable(); });
}

// Where the block's lines stand in it: the top of its first line, its left edge and the
// height of a line, from the block's padded content.
struct LinesAt {
    double left = 0, top = 0, lineHeight = 0;
};
LinesAt linesAt(Gtk::Widget& code, int lines) {
    // The block's child: its padding lies around its lines.
    auto* child = code.get_first_child();
    int minimum = 0, natural = 0, ignored = 0;
    child->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    auto padding = child->get_style_context()->get_padding();
    double text = natural - padding.get_top() - padding.get_bottom();
    return {double(padding.get_left()) + 1, double(padding.get_top()), text / lines};
}

class CodeBlock : public ::testing::Test {
protected:
    // GTK starts before the window is made.
    bool started = (GtkSession::get(), true);
    ChatMirror chat{Chat{}, Project{}, [](const AgentRequest&) {}};
    Gtk::Window window;
    // A bar this tall stands above the transcript in the window, as a chat's title bar
    // does: a drag can be held past the transcript's top edge there.
    int headerHeight = 0;

    // Puts `transcript` in the window, under the bar when there is one.
    void place(Gtk::Widget& transcript) {
        if (!headerHeight) return window.set_child(transcript);
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        auto* header = Gtk::make_managed<Gtk::Label>("Chat");
        header->set_size_request(-1, headerHeight);
        column->append(*header);
        transcript.set_vexpand(true);
        column->append(transcript);
        window.set_child(*column);
    }

    // The transcript `text` stands in.
    static TranscriptView& transcriptOf(Gtk::Widget& text) {
        Gtk::Widget* up = &text;
        while (up && !dynamic_cast<TranscriptView*>(up)) up = up->get_parent();
        return *dynamic_cast<TranscriptView*>(up);
    }

    // Waits until the line `line` of `block` (its lines standing at `at`) is in sight in
    // its transcript, whole.
    bool lineInSight(Gtk::Widget& block, const LinesAt& at, int line) {
        auto& transcript = transcriptOf(block);
        return runLoopUntil([&] {
            if (!nextFrame(GTK_WIDGET(transcript.gobj()), 1)) return false;
            double top = boundsIn(block, transcript).origin.y + at.top + line * at.lineHeight;
            return top >= -1 && top + at.lineHeight <= transcript.get_height() + 1;
        }, std::chrono::seconds(10));
    }

    // Presses the first button at the point `from` of `text` and moves the pointer past
    // the transcript's bottom edge (`past` pixels below it) or its top edge (`past`
    // negative), as a hand does; holds it there while the transcript scrolls, until it
    // has gone as far as it goes, and lets go. False when the transcript stops short.
    bool holdDragPast(Gtk::Widget& text, graphene_point_t from, double past) {
        auto& transcript = transcriptOf(text);
        graphene_point_t start;
        if (!gtk_widget_compute_point(text.gobj(), GTK_WIDGET(transcript.gobj()), &from, &start)) return false;
        double edge = past > 0 ? transcript.get_height() + past : past;
        std::vector<std::string> arguments = moveTo(text, from.x, from.y);
        auto middle = moveTo(transcript, start.x + 40, (start.y + edge) / 2);
        auto end = moveTo(transcript, start.x, edge);
        arguments.insert(arguments.end(), {"mousedown", "1", "sleep", "0.1"});
        arguments.insert(arguments.end(), middle.begin(), middle.end());
        arguments.insert(arguments.end(), {"sleep", "0.1"});
        arguments.insert(arguments.end(), end.begin(), end.end());
        if (!xdotool(arguments)) return false;
        auto adjustment = transcript.get_vadjustment();
        auto atEdge = [&] {
            return past > 0 ? adjustment->get_value() >= adjustment->get_upper() - adjustment->get_page_size() - 0.5
                            : adjustment->get_value() <= adjustment->get_lower() + 0.5;
        };
        // A few seconds' scrolling; the bound is for a machine that gives GTK few frames.
        bool reached = runLoopUntil([&] { return atEdge() && nextFrame(GTK_WIDGET(transcript.gobj()), 2); },
                                    std::chrono::seconds(30));
        if (!reached)
            ADD_FAILURE() << "the transcript stayed at " << adjustment->get_value() << " of "
                          << adjustment->get_upper() - adjustment->get_page_size();
        return xdotool({"mouseup", "1"}) && reached;
    }

    // The transcript of one answer holding `code` as its one code block, in a window
    // `height` tall, scrolled to its top, once the block holds all of `code` (a long
    // answer comes in over a few frames).
    SideScroller& showAnswer(const std::string& code, int height) {
        chat.load(ChatState{}, ChatLog({userItem("u-0", "Show the file"),
                                        assistantItem("a-0", "The file:\n\n```\n" + code + "\n```\n\nThat is all.")},
                                       std::nullopt, 0));
        window.set_default_size(1000, height);
        auto* view = Gtk::make_managed<TranscriptView>(chat);
        place(*view);
        EXPECT_TRUE(present(window));
        view->get_vadjustment()->set_value(0);
        SideScroller* shown = nullptr;
        int lines = int(std::count(code.begin(), code.end(), '\n')) + 1;
        EXPECT_TRUE(runLoopUntil([&] {
            shown = block(*view);
            auto* text = shown ? findWidget<Gtk::TextView>(*shown) : nullptr;
            return text && text->get_buffer()->get_line_count() == lines && view->get_vadjustment()->get_value() == 0 &&
                   nextFrame(GTK_WIDGET(view->gobj()), 1);
        }, std::chrono::seconds(30)));
        return *shown;
    }
};

// A drag from the start of a line to below the block, or to the start of a later line,
// copies exactly the lines it went over: the block stands as one text however many
// lines it has.
TEST_F(CodeBlock, ADragAcrossTheBlockCopiesExactlyWhatItWentOver) {
    constexpr int count = 36;
    std::string code = codeLines(count, 120);
    auto& shown = showAnswer(code, 900);
    auto at = linesAt(shown, count);
    double below = shown.get_height() + 20;
    struct Case {
        int from, to;  // lines; `count` is below the block
    };
    // Each drag starts outside the last one's selection: one inside it would carry the
    // selected text off.
    for (const auto& c : std::vector<Case>{{5, 30}, {1, count}, {0, count}}) {
        clearClipboard(window);
        double endY = c.to == count ? below : at.top + (c.to + 0.5) * at.lineHeight;
        ASSERT_TRUE(drag(shown, at.left, at.top + (c.from + 0.5) * at.lineHeight, endY));
        ASSERT_TRUE(pressKeys("ctrl+c"));
        std::string expected = linesOf(code, c.from, c.to), copy = copied(window);
        EXPECT_TRUE(copy == expected) << "lines " << c.from << " to " << c.to << ": " << differs(copy, expected);
    }
}

// From a click on a line, the keys select to either end of the block, across all of it.
TEST_F(CodeBlock, KeysSelectFromALineToEitherEndOfTheBlock) {
    constexpr int count = 60;
    std::string code = codeLines(count, 100);
    auto& shown = showAnswer(code, 1300);
    auto at = linesAt(shown, count);
    struct Case {
        int line;
        std::string keys, expected;
    };
    for (const auto& c : std::vector<Case>{{10, "shift+ctrl+End", linesOf(code, 10, count)},
                                           {50, "shift+ctrl+Home", linesOf(code, 0, 50)},
                                           {20, "ctrl+a", code}}) {
        clearClipboard(window);
        auto click = moveTo(shown, at.left, at.top + (c.line + 0.5) * at.lineHeight);
        click.insert(click.end(), {"click", "1"});
        ASSERT_TRUE(xdotool(click));
        ASSERT_TRUE(pressKeys(c.keys));
        ASSERT_TRUE(pressKeys("ctrl+c"));
        std::string copy = copied(window);
        EXPECT_TRUE(copy == c.expected) << c.keys << " from line " << c.line << ": " << differs(copy, c.expected);
    }
}

// Keys that move a selection's end out of sight scroll the transcript to show it.
TEST_F(CodeBlock, KeysThatMoveTheCaretOutOfSightScrollTheTranscriptToIt) {
    constexpr int count = 200;
    std::string code = codeLines(count, 100);
    auto& shown = showAnswer(code, 600);
    auto at = linesAt(shown, count);
    struct Case {
        int line;
        std::string keys;
        int shown;  // the line that comes into sight
    };
    for (const auto& c : std::vector<Case>{{5, "shift+ctrl+End", count - 1}, {count - 5, "shift+ctrl+Home", 0}}) {
        ASSERT_TRUE(lineInSight(shown, at, c.line)) << c.keys;
        auto click = moveTo(shown, at.left, at.top + (c.line + 0.5) * at.lineHeight);
        click.insert(click.end(), {"click", "1"});
        ASSERT_TRUE(xdotool(click));
        ASSERT_TRUE(pressKeys(c.keys));
        EXPECT_TRUE(lineInSight(shown, at, c.shown)) << c.keys << " from line " << c.line;
    }
}

// Lines drawn partly by a face that falls in for characters the code face lacks (CJK
// characters and emoji: the Noto faces scripts/setup installs) show whole: scrolled to its end, the
// block's last line stands at the block's end, and a click on the block's last row lands
// on it.
TEST_F(CodeBlock, LinesOfAFallbackFaceShowToTheBlocksEnd) {
    struct Case {
        const char* name;
        std::string words;  // after each line's number
    };
    for (const auto& c : std::vector<Case>{{"Japanese", " = \"日本語のテキストを表示する\";"},
                                           {"Chinese and emoji", " = \"中文字符 😀 🎉\";"}}) {
        constexpr int count = 300;
        std::string code, lastLine;
        for (int i = 0; i < count; ++i) {
            lastLine = "    text" + std::to_string(i) + c.words;
            code += lastLine + (i + 1 < count ? "\n" : "");
        }
        auto& shown = showAnswer(code, 600);
        auto* text = findWidget<Gtk::TextView>(shown);
        ASSERT_TRUE(text);
        // The face that falls in stands taller or shorter than the code face: the block
        // would show nothing wrong with faces of one height.
        auto digits = text->create_pango_layout("0000"), words = text->create_pango_layout(c.words);
        int digitsWidth = 0, digitsHeight = 0, wordsWidth = 0, wordsHeight = 0;
        digits->get_pixel_size(digitsWidth, digitsHeight);
        words->get_pixel_size(wordsWidth, wordsHeight);
        ASSERT_NE(wordsHeight, digitsHeight) << c.name << ": no fallback face of another height (scripts/setup installs one)";

        Gtk::Widget* transcript = &shown;
        while (transcript && !dynamic_cast<TranscriptView*>(transcript)) transcript = transcript->get_parent();
        ASSERT_TRUE(transcript);
        auto adjustment = static_cast<TranscriptView*>(transcript)->get_vadjustment();
        auto padding = shown.get_first_child()->get_style_context()->get_padding();
        // The block's text ends where its bottom padding starts; the end of its last
        // line, in the block, as the view draws it.
        auto lastLineBottom = [&] {
            Gdk::Rectangle end;
            text->get_iter_location(text->get_buffer()->end(), end);
            int x = 0, y = 0;
            text->buffer_to_window_coords(Gtk::TextWindowType::WIDGET, end.get_x(), end.get_y() + end.get_height(), x, y);
            if (y > text->get_height()) return -1.0;  // cut off by the view
            graphene_point_t at{0, float(y)}, inBlock;
            return gtk_widget_compute_point(GTK_WIDGET(text->gobj()), GTK_WIDGET(shown.gobj()), &at, &inBlock) ? double(inBlock.y) : -1.0;
        };
        double bottom = 0;
        EXPECT_TRUE(runLoopUntil([&] {
            adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
            if (!nextFrame(GTK_WIDGET(transcript->gobj()), 1)) return false;
            bottom = lastLineBottom();
            return std::abs(bottom - (shown.get_height() - padding.get_bottom())) <= 1;
        }, std::chrono::seconds(10))) << c.name << ": the last line ends at " << bottom << ", the block's text at "
                                      << shown.get_height() - padding.get_bottom();

        clearClipboard(window);
        auto click = moveTo(shown, double(padding.get_left()) + 1, shown.get_height() - padding.get_bottom() - 3);
        click.insert(click.end(), {"click", "1"});
        ASSERT_TRUE(xdotool(click));
        ASSERT_TRUE(pressKeys("Home"));
        ASSERT_TRUE(pressKeys("shift+End"));
        ASSERT_TRUE(pressKeys("ctrl+c"));
        std::string copy = copied(window);
        EXPECT_TRUE(copy == lastLine) << c.name << ": the block's last row holds \"" << copy << "\"";
    }
}

// One line of a megabyte (minified code, a line of data) shows at once and as it is,
// anywhere along it: End and Home take the caret, and the block with it, to its ends,
// where the text shown is the line's own there, and the keys select and copy all of it.
TEST_F(CodeBlock, ALineOfAMegabyteShowsScrollsAndCopies) {
    std::string line = "const data = [";
    for (int i = 0; line.size() < 1'000'000; ++i) line += std::to_string(i) + ",";
    line += "0]; // the end";
    auto started = std::chrono::steady_clock::now();
    auto* side = &showAnswer(line, 600);
    // The row takes the block in a frame's worth at a time.
    Gtk::TextView* text = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        side = block(window);
        text = side ? findWidget<Gtk::TextView>(*side) : nullptr;
        return text && text->get_buffer()->get_char_count() == int(line.size());
    }, std::chrono::seconds(60)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the window froze";
    auto& shown = *side;
    auto digits = text->create_pango_layout("0000000000");
    double cellWidth = digits->get_logical_extents().get_width() / 10.0 / PANGO_SCALE;
    auto padding = shown.get_first_child()->get_style_context()->get_padding();
    double middle = padding.get_top() + 5;  // the line's middle, in the block

    // The character the view shows at `x` of the block, counted from the line's start.
    auto characterAt = [&](double x) -> long {
        graphene_point_t at{float(x), float(middle)}, inText;
        if (!gtk_widget_compute_point(GTK_WIDGET(shown.gobj()), GTK_WIDGET(text->gobj()), &at, &inText)) return -1;
        int bufferX = 0, bufferY = 0;
        text->window_to_buffer_coords(Gtk::TextWindowType::WIDGET, int(inText.x), int(inText.y), bufferX, bufferY);
        Gtk::TextBuffer::iterator iter;
        int trailing = 0;
        if (!text->get_iter_at_position(iter, trailing, bufferX, bufferY)) return -1;
        return iter.get_line_offset();
    };
    // The character that stands at `x` of the block, by the line's cells and the block's
    // scroll.
    auto standsAt = [&](double x) { return long(std::floor((x - padding.get_left() + side->offset()) / cellWidth)); };
    auto click = moveTo(shown, padding.get_left() + cellWidth * 3.3, middle);
    click.insert(click.end(), {"click", "1"});
    ASSERT_TRUE(xdotool(click));
    for (const char* key : {"End", "Home", "End"}) {
        ASSERT_TRUE(pressKeys(key));
        bool atEnd = std::string_view(key) == "End";
        double x = atEnd ? shown.get_width() - padding.get_right() - 2.5 * cellWidth : padding.get_left() + 2.5 * cellWidth;
        long at = -1;
        EXPECT_TRUE(runLoopUntil([&] {
            if (!nextFrame(GTK_WIDGET(shown.gobj()), 1)) return false;
            at = characterAt(x);
            return at == standsAt(x) && (atEnd ? at >= long(line.size()) - 5 : at <= 5);
        }, std::chrono::seconds(10))) << key << ": the block shows character " << at << " where character "
                                      << standsAt(x) << " stands";
    }
    EXPECT_LT(text->get_width(), 20 * shown.get_width()) << "the view lays out no more than the part in sight";

    struct Case {
        std::string keys, expected;
    };
    for (const auto& c : std::vector<Case>{{"End shift+Home", line}, {"ctrl+a", line}}) {
        clearClipboard(window);
        std::vector<std::string> press{"key", "--delay", "30"};
        for (std::size_t at = 0; at < c.keys.size();) {
            std::size_t space = std::min(c.keys.find(' ', at), c.keys.size());
            press.push_back(c.keys.substr(at, space - at));
            at = space + 1;
        }
        ASSERT_TRUE(xdotool(press));
        ASSERT_TRUE(pressKeys("ctrl+c"));
        std::string copy = copied(window, copyWait);
        EXPECT_TRUE(copy == c.expected) << c.keys << ": " << differs(copy, c.expected);
    }
}

// A drag held past the transcript's bottom or top edge scrolls it, and selects on over
// what comes into sight until let go: from a line of a block many screens long to below
// the window it selects to the block's end, and to above the transcript from its start.
TEST_F(CodeBlock, ADragHeldPastTheTranscriptsEdgeSelectsOnAsItScrolls) {
    constexpr int count = 200;
    std::string code = codeLines(count, 100);
    headerHeight = 150;
    auto& shown = showAnswer(code, 750);
    auto at = linesAt(shown, count);
    auto lineAt = [&](int line) { return graphene_point_t{float(at.left), float(at.top + (line + 0.5) * at.lineHeight)}; };
    clearClipboard(window);
    ASSERT_TRUE(holdDragPast(shown, lineAt(5), 100));
    ASSERT_TRUE(pressKeys("ctrl+c"));
    std::string expected = linesOf(code, 5, count), copy = copied(window);
    EXPECT_TRUE(copy == expected) << "down from line 5: " << differs(copy, expected);

    // A click on the selection's last line leaves none, well away from where the next
    // drag starts.
    constexpr int from = count - 12;
    ASSERT_TRUE(lineInSight(shown, at, count - 1));
    auto click = moveTo(shown, at.left, lineAt(count - 1).y);
    click.insert(click.end(), {"click", "1"});
    ASSERT_TRUE(xdotool(click));
    ASSERT_TRUE(lineInSight(shown, at, from));
    clearClipboard(window);
    ASSERT_TRUE(holdDragPast(shown, lineAt(from), -100));
    ASSERT_TRUE(pressKeys("ctrl+c"));
    expected = linesOf(code, 0, from), copy = copied(window);
    EXPECT_TRUE(copy == expected) << "up from line " << from << ": " << differs(copy, expected);
}

// What a key or a click lands on in a long block is what shows there, in every frame,
// while the machine is busy: Ctrl+End and Ctrl+Home bring the block's last and first
// lines into sight where they stand, and a click lands on the line shown under it.
TEST_F(CodeBlock, WhatAKeyOrAClickLandsOnIsWhatShowsThere) {
    constexpr int count = 1000;
    std::string code = codeLines(count, 100);
    auto& shown = showAnswer(code, 600);
    auto at = linesAt(shown, count);
    auto& transcript = transcriptOf(shown);
    auto* view = findWidget<Gtk::TextView>(shown);
    ASSERT_TRUE(view);
    auto& lines = *view->get_parent();  // the block's lines, from its first at its top
    std::vector<std::unique_ptr<ChildProcess>> busy;
    for (int i = 0; i < 4; ++i)
        busy.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"},
                                                      environmentWith({})));

    // The line the view shows at a height of the block's lines: where a click there lands.
    auto lineShownAt = [&](double y) {
        graphene_point_t inLines = GRAPHENE_POINT_INIT(1, float(y)), inView;
        if (!gtk_widget_compute_point(lines.gobj(), GTK_WIDGET(view->gobj()), &inLines, &inView)) return -1;
        int x = 0, bufferY = 0, lineTop = 0;
        view->window_to_buffer_coords(Gtk::TextWindowType::WIDGET, 1, int(std::floor(inView.y)), x, bufferY);
        Gtk::TextBuffer::iterator line;
        view->get_line_at_y(line, bufferY, lineTop);
        return line.get_line();
    };
    // Each frame painted shows at the top, the middle and the bottom of what is in sight
    // of the block the lines that stand there.
    std::vector<std::string> wrong;
    auto painted = window.get_frame_clock()->signal_paint().connect([&] {
        auto bounds = boundsIn(lines, transcript);
        double top = std::max(0.0, double(-bounds.origin.y));
        double bottom = std::min(double(lines.get_height()), double(transcript.get_height()) - bounds.origin.y);
        for (double y : {top + 1, (top + bottom) / 2, bottom - 1}) {
            if (y < top || y >= bottom) continue;
            int standing = int(y / at.lineHeight), shownThere = lineShownAt(y);
            if (shownThere != standing && wrong.size() < 10)
                wrong.push_back("line " + std::to_string(shownThere) + " shows where line " + std::to_string(standing) +
                                " stands");
        }
    });
    // Clicks on a line a few below the first whole one in sight, and says which line the
    // caret landed on.
    auto clickInSight = [&](int& line) {
        double blockTop = boundsIn(shown, transcript).origin.y;
        line = std::clamp(int(std::ceil((-blockTop - at.top) / at.lineHeight)), 0, count - 1) + 3;
        auto click = moveTo(shown, at.left, at.top + (line + 0.5) * at.lineHeight);
        click.insert(click.end(), {"click", "1"});
        EXPECT_TRUE(xdotool(click));
        int landed = -1;
        runLoopUntil([&] {
            landed = view->get_buffer()->get_insert()->get_iter().get_line();
            return landed == line;
        }, std::chrono::seconds(5));
        return landed;
    };
    for (int round = 0; round < 6; ++round) {
        int line = 0;
        ASSERT_TRUE(lineInSight(shown, at, 0)) << "round " << round;
        EXPECT_EQ(clickInSight(line), line) << "round " << round << ", at the top";
        ASSERT_TRUE(pressKeys("ctrl+End"));
        EXPECT_TRUE(lineInSight(shown, at, count - 1)) << "round " << round << ": Ctrl+End";
        EXPECT_EQ(clickInSight(line), line) << "round " << round << ", at the end";
        ASSERT_TRUE(pressKeys("ctrl+Home"));
        EXPECT_TRUE(lineInSight(shown, at, 0)) << "round " << round << ": Ctrl+Home";
    }
    painted.disconnect();
    for (const auto& frame : wrong) ADD_FAILURE() << frame;
}

// A line longer than any piece of text GTK lays out at once stands as one line, and a
// block with CR LF line ends as many lines as it has line ends: each block is as tall as
// the same count of short lines, and copies as the reply's lines.
TEST_F(CodeBlock, ItsLinesAreTheRepliesLines) {
    std::string longLine = "const data = " + std::string(9'993, 'A');
    ASSERT_EQ(longLine.size(), 10'006u);
    AssistantText assistant;
    assistant.set_valign(Gtk::Align::START);
    assistant.show("One:\n\n```\nx\n```\n\nLong:\n\n```\n" + longLine + "\n```\n\nTwo:\n\n```\nab\ncd\n```\n\n");
    AssistantText crlf;
    crlf.set_valign(Gtk::Align::START);
    crlf.show("Two:\r\n\r\n```\r\nab\r\ncd\r\n```\r\n");
    Gtk::Box column(Gtk::Orientation::VERTICAL, 0);
    column.append(assistant);
    column.append(crlf);
    window.set_default_size(800, 600);
    window.set_child(column);
    ASSERT_TRUE(present(window));
    std::vector<SideScroller*> blocks;
    findWidget<SideScroller>(column, [&](SideScroller& scroller) {
        blocks.push_back(&scroller);
        return false;
    });
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[1]->get_height(), blocks[0]->get_height()) << "the long line is one line";
    EXPECT_EQ(blocks[3]->get_height(), blocks[2]->get_height()) << "CR LF ends a line once";

    struct Case {
        SideScroller* block;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{blocks[1], longLine}, {blocks[3], "ab\ncd"}}) {
        clearClipboard(window);
        auto at = linesAt(*c.block, 1);
        auto click = moveTo(*c.block, at.left, at.top + 2);
        click.insert(click.end(), {"click", "1"});
        ASSERT_TRUE(xdotool(click));
        ASSERT_TRUE(pressKeys("ctrl+a"));
        ASSERT_TRUE(pressKeys("ctrl+c"));
        std::string copy = copied(window);
        EXPECT_TRUE(copy == c.text) << differs(copy, c.text);
    }
}

// A paragraph of `count` lines of prose, each `width` bytes and numbered, its lines
// broken as a reply breaks them inside a paragraph.
std::string proseLines(int count, std::size_t width) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string line = "Line " + std::to_string(i) + " of the answer says";
        while (line.size() < width) line += " word" + std::to_string(line.size());
        line.resize(width);
        if (line.back() == ' ') line.back() = '.';  // Markdown drops a space that ends a line
        out += line + (i + 1 < count ? "\n" : "");
    }
    return out;
}

// The drawn text under `root` that starts with `start`: a label, or a text view (a long
// paragraph's whole, of which the view holds only the part in sight).
Gtk::Widget* textStarting(Gtk::Widget& root, const std::string& start) {
    auto* found = findWidget<Gtk::Widget>(root, [&](Gtk::Widget& widget) {
        if (!widget.is_drawable()) return false;
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return label->get_text().raw().starts_with(start);
        if (auto* view = dynamic_cast<Gtk::TextView*>(&widget))
            return view->get_buffer()->get_text(false).raw().starts_with(start);
        return false;
    });
    if (auto* prose = found ? dynamic_cast<ProseText*>(found->get_parent()) : nullptr) return prose;
    return found;
}

// How many thin, upright, not clear fills `node` draws: carets, a line tall at least
// `lineHeight`.
int caretsIn(GskRenderNode* node, float opacity, float lineHeight) {
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_CONTAINER_NODE: {
            int carets = 0;
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                carets += caretsIn(gsk_container_node_get_child(node, i), opacity, lineHeight);
            return carets;
        }
        case GSK_TRANSFORM_NODE: return caretsIn(gsk_transform_node_get_child(node), opacity, lineHeight);
        case GSK_CLIP_NODE: return caretsIn(gsk_clip_node_get_child(node), opacity, lineHeight);
        case GSK_ROUNDED_CLIP_NODE: return caretsIn(gsk_rounded_clip_node_get_child(node), opacity, lineHeight);
        case GSK_DEBUG_NODE: return caretsIn(gsk_debug_node_get_child(node), opacity, lineHeight);
        case GSK_OPACITY_NODE:
            return caretsIn(gsk_opacity_node_get_child(node), opacity * gsk_opacity_node_get_opacity(node), lineHeight);
        case GSK_COLOR_NODE: {
            graphene_rect_t bounds;
            gsk_render_node_get_bounds(node, &bounds);
            bool thin = bounds.size.width <= 3 && bounds.size.height >= lineHeight;
            return thin && gsk_color_node_get_color(node)->alpha * opacity > 0.01f ? 1 : 0;
        }
        default: return 0;
    }
}

// A click in a code block or a long paragraph puts the caret there for keys to select
// from, but the transcript's texts draw no caret, in any frame of its blinking.
TEST_F(CodeBlock, AClickInATranscriptTextDrawsNoCaret) {
    std::string code = codeLines(5, 60), paragraph = proseLines(50, 90);
    ASSERT_GT(paragraph.size(), PangoText::pieceBytes);
    chat.load(ChatState{}, ChatLog({userItem("u-0", "Show the file"),
                                    assistantItem("a-0", "The file:\n\n```\n" + code + "\n```\n\n" + paragraph)},
                                   std::nullopt, 0));
    window.set_default_size(1500, 900);
    auto* transcript = Gtk::make_managed<TranscriptView>(chat);
    place(*transcript);
    ASSERT_TRUE(present(window));
    transcript->get_vadjustment()->set_value(0);
    Gtk::TextView *codeView = nullptr, *proseView = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        auto* shown = block(*transcript);
        codeView = shown ? findWidget<Gtk::TextView>(*shown) : nullptr;
        auto* prose = textStarting(*transcript, "Line 0 of");
        proseView = prose ? dynamic_cast<Gtk::TextView*>(prose->get_first_child()) : nullptr;
        return codeView && proseView && transcript->get_vadjustment()->get_value() == 0 &&
               nextFrame(GTK_WIDGET(transcript->gobj()), 1);
    }));
    for (auto* view : {codeView, proseView}) {
        const char* name = view == codeView ? "code" : "paragraph";
        Gdk::Rectangle line;
        view->get_iter_location(view->get_buffer()->get_iter_at_line_offset(1, 10), line);
        int x = 0, y = 0;
        view->buffer_to_window_coords(Gtk::TextWindowType::WIDGET, line.get_x(), line.get_y(), x, y);
        auto click = moveTo(*view, x, y + line.get_height() / 2.0);
        click.insert(click.end(), {"click", "1"});
        ASSERT_TRUE(xdotool(click)) << name;
        ASSERT_TRUE(runLoopUntil([&] { return view->get_buffer()->get_insert()->get_iter().get_line() == 1; }))
            << name << ": the click put the caret on line " << view->get_buffer()->get_insert()->get_iter().get_line();
        // A caret blinks on and off within a second and a half.
        auto paintable = Gtk::WidgetPaintable::create(*view);
        int carets = 0;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
             std::chrono::steady_clock::now() < until;) {
            ASSERT_TRUE(nextFrame(GTK_WIDGET(view->gobj()), 1));
            auto* snapshot = gtk_snapshot_new();
            gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), snapshot, view->get_width(), view->get_height());
            if (auto* node = gtk_snapshot_free_to_node(snapshot)) {
                carets += caretsIn(node, 1, line.get_height() * 0.6f);
                gsk_render_node_unref(node);
            }
        }
        EXPECT_EQ(carets, 0) << name << ": frames drew a caret";
    }
}

class LongParagraph : public CodeBlock {
protected:
    Gtk::Widget* text = nullptr;  // the paragraph's text, or its first piece's
    double lineHeight = 0;        // of a line of the answer's text
    TranscriptView* transcript = nullptr;
    int windowHeight = 950;
    // GTK's warnings of a text it was to draw before it was laid out: a frame went without it.
    std::vector<std::string> undrawn;
    guint warnings = g_log_set_handler(
        "Gtk", G_LOG_LEVEL_WARNING,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
            if (std::string_view(message).find("without a current allocation") != std::string_view::npos)
                static_cast<LongParagraph*>(self)->undrawn.push_back(message);
        },
        this);

    void TearDown() override {
        g_log_remove_handler("Gtk", warnings);
        EXPECT_TRUE(undrawn.empty()) << undrawn.size() << " times: " << undrawn.front();
    }

    // The transcript of one answer holding `paragraph` after a line of its own, in a
    // window `windowHeight` tall, scrolled to show the paragraph's line `line` at its top,
    // once the paragraph stands at its full height.
    void showParagraph(const std::string& paragraph, int line) {
        chat.load(ChatState{}, ChatLog({userItem("u-0", "Tell me"),
                                        assistantItem("a-0", "Intro.\n\n" + paragraph + "\n\nThat is all.")},
                                       std::nullopt, 0));
        window.set_default_size(1500, windowHeight);
        auto* view = transcript = Gtk::make_managed<TranscriptView>(chat);
        place(*view);
        ASSERT_TRUE(present(window));
        std::string start = paragraph.substr(0, 16);
        // Each of its lines is at least a line tall; GTK lays them out in its idle time.
        auto lines = std::count(paragraph.begin(), paragraph.end(), '\n') + 1;
        lineHeight = 0;
        // It grows to its full height by itself as GTK lays its lines out; no frame is
        // asked for meanwhile (on a busy machine frames asked for one after another would
        // also leave GTK no idle time to lay them out in).
        ASSERT_TRUE(runLoopUntil([&] {
            // The line before the paragraph may go out of sight as the paragraph grows.
            if (auto* intro = textStarting(*view, "Intro."); intro && !lineHeight) lineHeight = intro->get_height();
            text = textStarting(*view, start);
            return text && lineHeight && text->get_height() >= lines * lineHeight;
        }, std::chrono::seconds(30))) << "the paragraph stands " << (text ? text->get_height() : 0) << " tall, "
                                        << "not at least " << lines * lineHeight;
        for (int height = -1; height != text->get_height();) {
            height = text->get_height();
            ASSERT_TRUE(nextFrame(GTK_WIDGET(view->gobj()), 2));
        }
        double top = boundsIn(*text, *view).origin.y + view->get_vadjustment()->get_value();
        view->get_vadjustment()->set_value(top + line * lineHeight);
        ASSERT_TRUE(runLoopUntil([&] {
            return nextFrame(GTK_WIDGET(view->gobj()), 1) && std::abs(boundsIn(*text, *view).origin.y + line * lineHeight) < 1;
        }));
    }

    // Clicks at the start of line `line` of the paragraph, presses `keys` (key names
    // between spaces) and copies.
    std::string selectWithKeys(int line, const std::string& keys) {
        clearClipboard(window);
        auto click = moveTo(*text, 1, (line + 0.5) * lineHeight);
        click.insert(click.end(), {"click", "1"});
        EXPECT_TRUE(xdotool(click));
        std::vector<std::string> press{"key", "--delay", "30"};
        for (std::size_t at = 0; at < keys.size();) {
            std::size_t space = std::min(keys.find(' ', at), keys.size());
            press.push_back(keys.substr(at, space - at));
            at = space + 1;
        }
        EXPECT_TRUE(xdotool(press));
        EXPECT_TRUE(pressKeys("ctrl+c"));
        return copied(window, copyWait);
    }
};

// A drag from the start of a line of a paragraph of three pieces' length to the start of
// a later line copies exactly the lines it went over, across the places the paragraph
// was once cut into labels (a piece of it holds 45 lines).
TEST_F(LongParagraph, ADragAcrossItCopiesExactlyWhatItWentOver) {
    std::string paragraph = proseLines(135, 90);
    ASSERT_GT(paragraph.size(), 2 * PangoText::pieceBytes + 100);
    showParagraph(paragraph, 30);
    struct Case {
        int from, to;
    };
    // Each drag starts outside the last one's selection: one inside it would carry the
    // selected text off.
    for (const auto& c : std::vector<Case>{{44, 47}, {35, 60}, {31, 76}}) {
        clearClipboard(window);
        ASSERT_TRUE(drag(*text, 1, (c.from + 0.5) * lineHeight, (c.to + 0.5) * lineHeight));
        ASSERT_TRUE(pressKeys("ctrl+c"));
        std::string expected = linesOf(paragraph, c.from, c.to), copy = copied(window, copyWait);
        EXPECT_TRUE(copy == expected) << "lines " << c.from << " to " << c.to << ": " << differs(copy, expected);
    }
}

// A drag held past the transcript's bottom or top edge scrolls it, and selects on over
// what comes into sight until let go, across the whole of a paragraph many screens long.
TEST_F(LongParagraph, ADragHeldPastTheTranscriptsEdgeSelectsOnAsItScrolls) {
    constexpr int count = 230;
    std::string paragraph = proseLines(count, 90);
    headerHeight = 150;
    windowHeight = 750;
    showParagraph(paragraph, 3);
    auto lineAt = [&](int line) { return graphene_point_t{1, float((line + 0.5) * lineHeight)}; };
    clearClipboard(window);
    ASSERT_TRUE(holdDragPast(*text, lineAt(5), 100));
    ASSERT_TRUE(pressKeys("ctrl+c"));
    std::string expected = linesOf(paragraph, 5, count), copy = copied(window, copyWait);
    EXPECT_TRUE(copy == expected) << "down from line 5: " << differs(copy, expected);

    // A click on the selection's last line leaves none, well away from where the next
    // drag starts.
    constexpr int from = count - 12;
    LinesAt at{1, 0, lineHeight};
    ASSERT_TRUE(lineInSight(*text, at, count - 1));
    auto click = moveTo(*text, 1, lineAt(count - 1).y);
    click.insert(click.end(), {"click", "1"});
    ASSERT_TRUE(xdotool(click));
    ASSERT_TRUE(lineInSight(*text, at, from));
    clearClipboard(window);
    ASSERT_TRUE(holdDragPast(*text, lineAt(from), -100));
    ASSERT_TRUE(pressKeys("ctrl+c"));
    expected = linesOf(paragraph, 0, from), copy = copied(window, copyWait);
    EXPECT_TRUE(copy == expected) << "up from line " << from << ": " << differs(copy, expected);
}

// From a click on a line, Shift with the arrows or with Ctrl+Home and Ctrl+End, and
// Ctrl+A, select across the whole paragraph.
TEST_F(LongParagraph, KeysSelectAcrossAllOfIt) {
    constexpr int count = 135;
    std::string paragraph = proseLines(count, 90);
    showParagraph(paragraph, 30);
    struct Case {
        int line;
        std::string keys, expected;
    };
    for (const auto& c : std::vector<Case>{{42, "shift+Down shift+Down shift+Down shift+Down shift+Down", linesOf(paragraph, 42, 47)},
                                           {60, "shift+ctrl+Home", linesOf(paragraph, 0, 60)},
                                           {50, "ctrl+a", paragraph},
                                           {40, "shift+ctrl+End", linesOf(paragraph, 40, count)}}) {
        std::string copy = selectWithKeys(c.line, c.keys);
        EXPECT_TRUE(copy == c.expected) << c.keys << " from line " << c.line << ": " << differs(copy, c.expected);
    }
}

// Keys that move a selection's end out of sight scroll the transcript to show it, as in
// any text.
TEST_F(LongParagraph, KeysThatMoveTheCaretOutOfSightScrollTheTranscriptToIt) {
    constexpr int count = 300;
    std::string paragraph = proseLines(count, 90);
    showParagraph(paragraph, 100);
    auto lineInSight = [&](int line) {
        return runLoopUntil([&] {
            if (!nextFrame(GTK_WIDGET(transcript->gobj()), 1)) return false;
            double top = boundsIn(*text, *transcript).origin.y + line * lineHeight;
            return top >= -1 && top + lineHeight <= transcript->get_height() + 1;
        }, std::chrono::seconds(10));
    };
    int lastInSight = 100 + int(transcript->get_height() / lineHeight) - 1;
    struct Case {
        int line;
        std::string keys;
        int shown;  // the line that comes into sight
        std::string expected;
    };
    // Each click lands well away from where the last one did once the transcript has
    // scrolled, so that GTK never takes two for a double click that selects a word.
    int down = lastInSight - 1, end = lastInSight - 5, home = count - 30;
    for (const auto& c : std::vector<Case>{
             {down, "shift+Down shift+Down shift+Down", down + 3, linesOf(paragraph, down, down + 3)},
             {end, "shift+ctrl+End", count - 1, linesOf(paragraph, end, count)},
             {home, "shift+ctrl+Home", 0, linesOf(paragraph, 0, home)}}) {
        ASSERT_TRUE(lineInSight(c.line)) << c.keys;
        std::string copy = selectWithKeys(c.line, c.keys);
        EXPECT_TRUE(lineInSight(c.shown)) << c.keys << " from line " << c.line;
        EXPECT_TRUE(copy == c.expected) << c.keys << ": " << differs(copy, c.expected);
    }
}

// A paragraph many screens long gives its text view only the part in sight, so a frame
// lays out and draws no more than a screenful of it, wherever the transcript is scrolled;
// that part is the paragraph's own at that place, and then it rests.
TEST_F(LongParagraph, ItsViewHoldsOnlyWhatIsInSight) {
    std::string paragraph = proseLines(400, 90);
    for (int line : {150, 0, 300}) {
        showParagraph(paragraph, line);
        auto* view = findWidget<Gtk::TextView>(*text);
        ASSERT_TRUE(view);
        EXPECT_GT(text->get_height(), 390 * lineHeight);
        EXPECT_LE(view->get_height(), 950) << "at line " << line;
        int x = 0, y = 0;
        view->window_to_buffer_coords(Gtk::TextWindowType::WIDGET, 1, int(lineHeight / 2), x, y);
        Gtk::TextBuffer::iterator at;
        view->get_iter_at_location(at, x, y);
        auto end = at;
        end.forward_chars(20);
        std::string top = view->get_buffer()->get_text(at, end, false), expected = linesOf(paragraph, line, line + 1).substr(0, 20);
        EXPECT_EQ(top, expected) << "at line " << line;
        // It comes to rest, drawing nothing for a second.
        auto lastFrame = std::chrono::steady_clock::now();
        auto painted = window.get_frame_clock()->signal_paint().connect([&] { lastFrame = std::chrono::steady_clock::now(); });
        EXPECT_TRUE(runLoopUntil([&] { return std::chrono::steady_clock::now() - lastFrame > std::chrono::seconds(1); },
                                 std::chrono::seconds(60)))
            << "at line " << line;
        painted.disconnect();
    }
}

// A paragraph that never breaks a line, with inline styles, copies as the reply shows
// it: its words with no break where a line of it was cut, and none lost.
TEST_F(LongParagraph, ItCopiesAsTheReplyShowsIt) {
    std::string paragraph, shown;
    for (int i = 0; paragraph.size() < 3 * PangoText::pieceBytes; ++i) {
        std::string n = std::to_string(i);
        paragraph += "Sentence " + n + " has a *styled* word and **a strong " + n + "** one. ";
        shown += "Sentence " + n + " has a styled word and a strong " + n + " one. ";
    }
    paragraph.pop_back();
    shown.pop_back();
    showParagraph(paragraph, 0);
    for (const std::string keys : {"shift+ctrl+End", "ctrl+a"}) {
        std::string copy = selectWithKeys(0, keys);
        EXPECT_TRUE(copy == shown) << keys << ": " << differs(copy, shown);
    }
}

}  // namespace
