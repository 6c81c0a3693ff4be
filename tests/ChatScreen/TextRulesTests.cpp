#include <gtest/gtest.h>

#include <pango/pangocairo.h>
#include <pangomm/context.h>
#include <pangomm/init.h>
#include <pangomm/layout.h>

#include "Bundle/LumbraDesign.h"
#include "ChatScreen/CodeText.h"
#include "ChatScreen/DragScroll.h"
#include "ChatScreen/PangoText.h"
#include "ChatScreen/ToolRow.h"
#include "Tokens/Typeface.h"

namespace lumbra {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

TEST(ToolRow, ResultIsCutAtACharacterBoundaryWithoutItsTrailingLineFeeds) {
    std::string family = "👨‍👩‍👧";  // one character of five code points, 18 bytes
    struct Case {
        std::string result;
        std::string shown;
    };
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {repeat("a", 4000), repeat("a", 4000)},
             {repeat("a", 4001), repeat("a", 4000) + "\n…"},
             {repeat("a", 3999) + family, repeat("a", 3999) + family},
             {repeat("a", 3999) + family + "b", repeat("a", 3999) + family + "\n…"},
             {repeat(family, 4001), repeat(family, 4000) + "\n…"},
             {repeat("e\u0301", 4001), repeat("e\u0301", 4000) + "\n…"},
             // The line feed that ends most output adds no blank line; inner ones stay.
             {"a\n\nb\n", "a\n\nb"},
             {"a\r\n\n", "a"},
             {"\n", ""},
             {repeat("a", 4000) + "\n", repeat("a", 4000)},
         }) {
        EXPECT_EQ(ToolRow::resultText(c.result), c.shown) << c.result.size();
    }
}

TEST(PangoText, ValidAndEscaped) {
    EXPECT_EQ(PangoText::valid("fine ✓"), "fine ✓");
    EXPECT_EQ(PangoText::valid("a\xff" "b\xc3"), "a\uFFFDb\uFFFD");
    EXPECT_EQ(PangoText::valid(std::string("a\0b", 3)), "a\uFFFDb");
    EXPECT_EQ(PangoText::escaped("<b>Tom & \"Jerry\"</b>"), "&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;");
    EXPECT_EQ(PangoText::escaped("\xfe<"), "\uFFFD&lt;");
}

// The lines `text` takes in the mono face, wrapped as a label wraps it, `columns`
// characters wide, each without the spaces it ends with.
std::vector<std::string> wrapped(const std::string& text, int columns) {
    LumbraDesign::registerFonts();
    Pango::init();
    auto context = Glib::wrap(pango_font_map_create_context(pango_cairo_font_map_get_default()), false);
    auto layout = Pango::Layout::create(context);
    Pango::FontDescription font(std::string(typeface::query(Typeface::mono).family) + " 12px");
    layout->set_font_description(font);
    layout->set_text("M");
    int advance = layout->get_logical_extents().get_width();
    layout->set_text(text);
    auto breaks = PangoText::breaksAtSpaces(text);
    layout->set_attributes(breaks);
    layout->set_wrap(Pango::WrapMode::WORD_CHAR);
    layout->set_width(advance * columns + advance / 2);
    std::vector<std::string> out;
    for (const auto& line : layout->get_lines()) {
        auto shown = text.substr(static_cast<std::size_t>(line->get_start_index()), static_cast<std::size_t>(line->get_length()));
        while (shown.ends_with(' ')) shown.pop_back();
        out.push_back(shown);
    }
    return out;
}

TEST(PangoText, CommandsBreakAtSpacesAndInsideOnlyAWordLongerThanTheLine) {
    struct Case {
        std::string text;
        int columns;
        std::vector<std::string> lines;
    };
    for (const auto& c : std::vector<Case>{
             {"cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug", 28, {"cmake -S . -B build", "-DCMAKE_BUILD_TYPE=Debug"}},
             {"git log main..feature/a-b --oneline", 22, {"git log", "main..feature/a-b", "--oneline"}},
             {"rm -rf build", 8, {"rm -rf", "build"}},
             // A word longer than the line breaks where the line is full, hyphen or not.
             {"cat /very/long-path/to/file", 10, {"cat /very", "/long-path", "/to/file"}},
             {"first line\nsecond-line", 40, {"first line", "second-line"}},
             {"dé-jà vu", 4, {"dé", "-jà", "vu"}},
         }) {
        EXPECT_EQ(wrapped(c.text, c.columns), c.lines) << c.text;
    }
}

// A code block's lines are the reply's lines: CR LF and a lone CR are one line break
// each, and a CR at the end (the first half of a break still on its way, or the last
// line's) adds no line. Taken in any two pieces, a block shows the same lines.
TEST(CodeText, LinesAreTheRepliesLines) {
    struct Case {
        std::string code, lines;
    };
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"one\ntwo", "one\ntwo"},
             {"one\r\ntwo\r", "one\ntwo"},
             {"one\r\ntwo\r\n", "one\ntwo\n"},
             {"one\rtwo", "one\ntwo"},
             {"a\r\r\nb", "a\n\nb"},
             {"\r\n\r\n", "\n\n"},
             {"tab\there \xC3\xA9\r", "tab\there \xC3\xA9"},
         }) {
        EXPECT_EQ(CodeText::lines(c.code), c.lines) << c.code;
        // The view takes a block as it streams: a CR at a piece's end waits for the next.
        for (std::size_t cut = 0; cut <= c.code.size(); ++cut) {
            std::string first(c.code.substr(0, cut));
            std::string held = first.ends_with('\r') ? "\r" : "";
            EXPECT_EQ(CodeText::lines(first) + CodeText::lines(held + c.code.substr(cut)), c.lines) << c.code << cut;
        }
    }
}

// A line's width in cells of the mono face, and which lines a sight over a block shows.
TEST(CodeText, CellsAndLinesInSight) {
    struct Width {
        std::string line;
        std::size_t cells;
    };
    for (const auto& c : std::vector<Width>{
             {"", 0},
             {"abc", 3},
             {"\tx", 9},
             {"abcdefg\tx", 9},
             {"abcdefgh\tx", 17},
             {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // two wide characters
             {"e\xCC\x81", 1},                  // e and a joining accent
             {repeat("x", 10'006), 10'006},
         })
        EXPECT_EQ(CodeText::cells(c.line), c.cells) << c.line.substr(0, 20);

    using Span = CodeText::Span;
    struct Sight {
        double top, bottom;
        int lines;
        Span span;
    };
    for (const auto& c : std::vector<Sight>{
             {0, 200, 5, {0, 5}},          // the whole block
             {-50, 1000, 5, {0, 5}},       // a sight larger than the block
             {25, 65, 100, {1, 3}},        // lines cut at either edge count
             {40, 60, 100, {2, 1}},        // exactly one line
             {5000, 6000, 100, {99, 1}},   // below the block: its last line
             {-300, -100, 100, {0, 1}},    // above it: its first
             {0, 0, 0, {0, 1}},            // an empty block still has its line
         })
        EXPECT_EQ(CodeText::inSight(c.top, c.bottom, 20, c.lines), c.span) << c.top << " " << c.bottom;
}

// A drag held past an edge scrolls only once the pointer is past it, either way, and the
// further past the faster, from a crawl just past it to a bound far past it.
TEST(DragScroll, PaceGrowsWithTheDistancePastTheEdge) {
    struct Case {
        double y, past;
    };
    for (const auto& c : std::vector<Case>{{0, 0}, {299.5, 0}, {-0.5, -0.5}, {-40, -40}, {300, 1}, {339, 40}})
        EXPECT_EQ(DragScroll::pastEdge(c.y, 300), c.past) << c.y;
    EXPECT_GT(DragScroll::pace(0.5), 0) << "a pointer just past the edge still scrolls";
    EXPECT_EQ(DragScroll::pace(-40), DragScroll::pace(40));
    EXPECT_LT(DragScroll::pace(10), DragScroll::pace(40));
    EXPECT_LT(DragScroll::pace(40), DragScroll::pace(200));
    EXPECT_EQ(DragScroll::pace(5000), DragScroll::pace(100000)) << "far past the edge, the pace has a bound";
}

// A long line is given the view only around the cells in sight sideways: a sight's
// width more on either side, in whole steps, so that a small scroll gives the same part.
TEST(CodeText, PartOfALongLineGivenForASight) {
    using Slice = CodeText::Slice;
    constexpr std::size_t step = CodeText::sliceCells;
    struct Case {
        double left, right;  // cells in sight
        Slice slice;
    };
    for (const auto& c : std::vector<Case>{
             {0, 140, {0, step}},                              // the line's start
             {10, 150, {0, step}},                             // a small scroll gives the same part
             {1000, 1140, {step, 3 * step}},                   // a sight's width each side, out to whole steps
             {999'860, 1'000'000, {1952 * step, 1954 * step}},  // the end of a line of a million cells
             {300, 300, {0, step}},                            // no sight at all: a step around where it is
             {-50, 100, {0, step}},                            // a sight from before the block
         }) {
        Slice slice = CodeText::sliceFor(c.left, c.right);
        EXPECT_EQ(slice, c.slice) << c.left << " " << c.right << ": " << slice.start << " " << slice.end;
        EXPECT_LE(double(slice.start), std::max(0.0, c.left));
        EXPECT_GE(double(slice.end), c.right);
    }
}

// A long line is cut at the start of a character, however many code points it takes, and
// the cells before the cut are counted as the block counts them.
TEST(CodeText, CutsOfALongLine) {
    using Cut = CodeText::Cut;
    const std::string wide = "\xE6\x97\xA5";       // a CJK character: two cells
    const std::string accented = "e\xCC\x81";       // e and a joining accent: one cell
    const std::string family = "👨\u200D👩\u200D👧";  // one character of five code points
    struct Case {
        std::string text;
        std::size_t cells0, cells;
        Cut before, after;
    };
    for (const auto& c : std::vector<Case>{
             {"abcdef", 0, 3, {3, 3}, {3, 3}},
             {"abcdef", 100, 103, {3, 103}, {3, 103}},                 // the text starts 100 cells in
             {wide + wide + wide, 0, 3, {3, 2}, {6, 4}},               // inside a wide character
             {"a" + accented + "b", 0, 2, {4, 2}, {4, 2}},              // the accent stays with its e
             {"a" + accented + accented, 0, 2, {4, 2}, {4, 2}},
             {"ab" + family + "c", 0, 3, {2, 2}, {2 + family.size(), 8}},  // never inside the family
             {"ab\tc", 0, 5, {2, 2}, {3, 8}},                          // a tab runs to the next eighth cell
             {"abc", 0, 10, {3, 3}, {3, 3}},                           // past the end: the end
             {"", 7, 3, {0, 7}, {0, 7}},
         }) {
        EXPECT_EQ(CodeText::cutAt(c.text, c.cells0, c.cells, false), c.before) << c.text << " " << c.cells;
        EXPECT_EQ(CodeText::cutAt(c.text, c.cells0, c.cells, true), c.after) << c.text << " " << c.cells;
    }
}

}  // namespace
}  // namespace lumbra
