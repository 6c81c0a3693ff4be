/*
 * Checks how markdown text is cut into paragraph and code blocks, how a paragraph's inline marks
 * become plain text with styled spans, and how those spans become Pango markup. Three ways of
 * finding blocks are held to one answer: MarkdownBlocks::blocks on the whole text is the reference
 * for BlockReader, fed byte by byte, and for the parts that AssistantText makes. The inline tests
 * follow the order of the data, inlineText first and then markup on its result. The last test lays
 * that markup out with the real fonts, so it needs them registered and Pango initialised before it
 * measures.
 */
#include <gtest/gtest.h>

#include <pango/pangocairo.h>
#include <pangomm/context.h>
#include <pangomm/init.h>
#include <pangomm/layout.h>

#include "Bundle/LumbraDesign.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/BlockReader.h"
#include "ChatScreen/MarkdownBlocks.h"
#include "Tokens/Typeface.h"
#include "Tokens/Typography.h"

namespace lumbra {
namespace {

using MarkdownBlocks::Block;
using MarkdownBlocks::Span;
using Style = MarkdownBlocks::Span::Style;

// White space is trimmed only at the outer ends of a paragraph, so an inner line keeps its
// indentation, and a line of blanks separates paragraphs just as an empty one does. In code
// nothing is trimmed but the line feed before the closing fence: the lines "" and "  " between
// fences give "\n  ". The word after an opening fence is dropped, and a fence that is never closed
// runs to the end of the text.
TEST(MarkdownBlocks, Blocks) {
    struct Case {
        std::string text;
        std::vector<Block> blocks;
    };
    for (const auto& c : std::vector<Case>{
             {"", {}},
             {"\n \n\t\n", {}},
             {"One line.\n\nFirst\nsecond", {Block::paragraph("One line."), Block::paragraph("First\nsecond")}},
             {"  lead\n    indented inner\ntrail  ", {Block::paragraph("lead\n    indented inner\ntrail")}},
             {"```swift\nlet a = 1\n    let b = 2\n```", {Block::code("let a = 1\n    let b = 2")}},
             {"```\n```", {Block::code("")}},
             {"```\n\n  \n```", {Block::code("\n  ")}},
             {"before\n```\ncode\n```\nafter", {Block::paragraph("before"), Block::code("code"), Block::paragraph("after")}},
             {"text\n```\nnever closed\n\nstill code", {Block::paragraph("text"), Block::code("never closed\n\nstill code")}},
             {"  \t```\nx\n\t ```", {Block::code("x")}},
             {"a ```not a fence```", {Block::paragraph("a ```not a fence```")}},
             {"para\n \t \nnext", {Block::paragraph("para"), Block::paragraph("next")}},
             {"# Title\n- item", {Block::paragraph("# Title\n- item")}},
         }) {
        EXPECT_EQ(MarkdownBlocks::blocks(c.text), c.blocks) << c.text;
    }
}

// A text read as it grows, a byte at a time, has at every length the blocks of the
// text read whole: lines cut mid-way, fences half typed ("``") and paragraphs whose end
// is still blank are taken as they stand and set right by what follows.
TEST(MarkdownBlocks, AGrowingTextHasTheBlocksOfEachOfItsLengths) {
    // The third text has carriage returns, one of them on an otherwise blank line, and backticks
    // in mid-line that open no fence. The fourth ends just after a fence has opened.
    for (std::string text : {
             "Intro line\n\n```cpp\nint a = 1;\n\n    int b = 2;\n```\n\nAfter  \n  more\n \t\nLast",
             "text\n```\nnever closed\n\nstill code\n``",
             "  \t```\nx\n\t ```\n```\n```\npara\r\n\r\nnext ```x```\n\n",
             "\n\n  lead\n    indented\ntrail  \n```\n",
         }) {
        BlockReader reader;
        // Length 0 is checked too, so a reader that was given nothing must agree with the blocks
        // of an empty text.
        for (std::size_t length = 0; length <= text.size(); ++length) {
            // After this the reader holds exactly the first length bytes: at length 3 it gets the
            // byte at index 2.
            if (length > 0) reader.append(text.substr(length - 1, 1));
            std::vector<Block> read;
            for (const auto& range : reader.closed()) read.push_back({range.kind, std::string(reader.textOf(range))});
            // The closed blocks come first and the rest after them, which is the order of the
            // text. Swapping the two loops would break the comparison.
            for (const auto& range : reader.rest()) read.push_back({range.kind, std::string(reader.textOf(range))});
            // The assertion ends the test at the first length that differs, and the message shows
            // the prefix that caused it.
            ASSERT_EQ(read, MarkdownBlocks::blocks(text.substr(0, length))) << text.substr(0, length);
        }
    }
}

// A long answer's parts read as its blocks: whole blocks, never cut, so that each stays
// one text. A block longer than a part is a part of its own, whole. Any other part is
// short enough to lay out in a frame.
TEST(MarkdownBlocks, ALongAnswersPartsHoldItsBlocks) {
    // Numbered lines make a lost, repeated or swapped line show up in the comparison. The last
    // line feed is removed, so the result has at least bytes - 1 bytes. The count must be above
    // zero, since pop_back on an empty string is undefined.
    auto lines = [](const std::string& word, std::size_t bytes) {
        std::string out;
        for (int i = 0; out.size() < bytes; ++i) out += word + " " + std::to_string(i) + "\n";
        out.pop_back();
        return out;
    };
    std::string paragraphs;
    for (int i = 0; paragraphs.size() < 200'000; ++i) paragraphs += "Paragraph " + std::to_string(i) + " says **little**.\n\n";
    // Neither text has a blank line, so each forms a single block however long it is.
    const std::string code = lines("line", 300'000), paragraph = lines("words", 100'000);
    struct Case {
        std::string name, text;
        bool split;
    };
    for (const auto& c : std::vector<Case>{
             {"short", "Some text.\n\n```\n" + lines("line", 4000) + "\n```", false},
             {"many short paragraphs", paragraphs, true},
             {"a long code block between paragraphs", "The file:\n\n```cpp\n" + code + "\n```\n\nThat is all.", true},
             {"an unclosed code block", "The file:\n```\n" + code, true},
             {"a long paragraph", "Before.\n\n" + paragraph + "\n\nAfter.", true},
             {"a block after a long one", "```\n" + code + "\n```\nNext\n```\nshort code\n```\n" + paragraphs, true},
         }) {
        SCOPED_TRACE(c.name);
        auto parts = AssistantText::parts(c.text);
        if (!c.split) {
            // An empty list means that the text is not split, not that it has no content.
            EXPECT_TRUE(parts.empty());
            continue;
        }
        ASSERT_GE(parts.size(), 2u);
        std::vector<Block> joined;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Each part is parsed alone, so a part holding code must carry its own opening fence.
            // Without one its lines would read as paragraphs and the joined blocks would differ.
            auto blocks = MarkdownBlocks::blocks(parts[i].markdown);
            ASSERT_FALSE(blocks.empty());
            // Only a part with several blocks has a size limit. A part with one block may be as
            // long as that block, here up to about 300,000 bytes.
            if (blocks.size() > 1) {
                EXPECT_LE(parts[i].markdown.size(), 2 * AssistantText::partBytes + 8);
            }
            joined.insert(joined.end(), blocks.begin(), blocks.end());
        }
        // Comparing inside EXPECT_TRUE keeps a failure short, as EXPECT_EQ would print blocks of
        // hundreds of kilobytes.
        EXPECT_TRUE(joined == MarkdownBlocks::blocks(c.text));
    }
}

// Span offsets are half-open and count in the resulting text, not in the markdown: "**bold** and
// *em*" becomes "bold and em", with strong at 0 to 4 and emphasis at 9 to 11. An outer span comes
// before the one nested in it. The last field holds a link's target and is empty for the other
// styles. An image leaves its alternative text and no span.
TEST(MarkdownBlocks, InlineSpans) {
    struct Case {
        std::string markdown;
        std::string text;
        std::vector<Span> spans;
    };
    for (const auto& c : std::vector<Case>{
             {"plain", "plain", {}},
             {"**bold** and *em*", "bold and em", {{Style::strong, 0, 4, ""}, {Style::emphasis, 9, 11, ""}}},
             {"run `ls -la` now", "run ls -la now", {{Style::code, 4, 10, ""}}},
             {"~~gone~~", "gone", {{Style::strikethrough, 0, 4, ""}}},
             {"see [docs](https://x.org/a?b=1&c=2)", "see docs", {{Style::link, 4, 8, "https://x.org/a?b=1&c=2"}}},
             {"<https://x.org>", "https://x.org", {{Style::link, 0, 13, "https://x.org"}}},
             {"**a *b* c**", "a b c", {{Style::strong, 0, 5, ""}, {Style::emphasis, 2, 3, ""}}},
             // Block syntax stays as typed.
             {"# Title", "# Title", {}},
             {"## Sub\n> quote\n- item\n+ plus\n* star\n1. one\n2) two\n---\n===\n***\n[ref]: /url",
              "## Sub\n> quote\n- item\n+ plus\n* star\n1. one\n2) two\n---\n===\n***\n[ref]: /url", {}},
             {"```\ncode\n```", "```\ncode\n```", {}},
             {"    four spaces in", "    four spaces in", {}},
             // White space stays: indentation, runs of spaces, trailing blanks, blank lines.
             {"a  b\n  c\t\n\n\n d", "a  b\n  c\t\n\n\n d", {}},
             {"*across\nlines*", "across\nlines", {{Style::emphasis, 0, 12, ""}}},
             {"`code\nspan`", "code\nspan", {{Style::code, 0, 9, ""}}},
             {"ends with \\", "ends with \\", {}},
             {"a \\* b", "a * b", {}},
             {"&amp; &#65; &#x1F600; &bogus; &#0;", "& A 😀 &bogus; \uFFFD", {}},
             {"<b>not html</b>", "<b>not html</b>", {}},
             {"![alt text](pic.png)", "alt text", {}},
             {"x\xff", "x\uFFFD", {}},
         }) {
        auto styled = MarkdownBlocks::inlineText(c.markdown);
        EXPECT_EQ(styled.text, c.text) << c.markdown;
        EXPECT_EQ(styled.spans, c.spans) << c.markdown;
    }
}

// Text, link targets and the font family must all be escaped, which is why the family passed in
// contains an ampersand. A bare quote in a target would end the href attribute early. Nested spans
// must close in reverse order, as in "<b>a <i>b</i> c</b>", because Pango rejects badly nested
// tags.
TEST(MarkdownBlocks, Markup) {
    struct Case {
        std::string markdown;
        std::string markup;
    };
    for (const auto& c : std::vector<Case>{
             {"a <b> & \"c\"", "a &lt;b&gt; &amp; &quot;c&quot;"},
             {"**<i>**", "<b>&lt;i&gt;</b>"},
             {"`x`", "<span font_family=\"Mono &amp; Co\" font_features=\"calt 0, liga 0\" size=\"92.31%\" "
                     "line_height=\"0.9\">x</span>"},
             {"[a](https://x.org/?q=\"1\"&r=<2>)", "<a href=\"https://x.org/?q=&quot;1&quot;&amp;r=&lt;2&gt;\">a</a>"},
             {"**a *b* c** d", "<b>a <i>b</i> c</b> d"},
             {"~~s~~ [](https://e.org)", "<s>s</s> <a href=\"https://e.org\"></a>"},
         }) {
        EXPECT_EQ(MarkdownBlocks::markup(MarkdownBlocks::inlineText(c.markdown), "Mono & Co"), c.markup) << c.markdown;
    }
}

// Inline code in the design's faces, laid out by Pango as a label does, with metrics
// rounded to pixels and without.
TEST(MarkdownBlocks, ALineWithACodeSpanIsAsTallAsOneWithout) {
    // Without the registered fonts Pango would substitute other faces, and the heights below would
    // say nothing about the design's own.
    ASSERT_TRUE(LumbraDesign::registerFonts());
    // pangomm must be initialised before Glib::wrap can build its wrapper for the context.
    Pango::init();
    auto family = std::string(typeface::query(Typeface::mono).family);
    for (bool hinted : {false, true}) {
        // The C call returns a new reference, and false lets the wrapper take it over. With true
        // an extra reference would be added and the context would leak.
        auto context = Glib::wrap(pango_font_map_create_context(pango_cairo_font_map_get_default()), false);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context->gobj(), options);
        // The context keeps its own copy of the options, so they can be freed here.
        cairo_font_options_destroy(options);
        // The assistant's text and the plan card, and the library's plan preview.
        for (const auto& token : {Typography::body, Typography::caption}) {
            SCOPED_TRACE(std::string(token.name) + (hinted ? ", hinted" : ", unhinted"));
            auto height = [&](const std::string& markdown) {
                auto layout = Pango::Layout::create(context);
                layout->set_font_description(token.font());
                layout->set_markup(MarkdownBlocks::markup(MarkdownBlocks::inlineText(markdown), family));
                // The logical height is in Pango units, 1024 to a point or device unit, so a
                // difference far below a pixel still fails. The ink height would not do, as it
                // varies with the letters used.
                return layout->get_logical_extents().get_height();
            };
            int plain = height("the build runs the tests");
            EXPECT_EQ(height("the `build` runs the `tests`"), plain);
            EXPECT_EQ(height("**the** *build* runs [the](https://x.org) `tests`"), plain);
            // Two lines are compared with two plain lines, so growth in either line would show in
            // the sum.
            EXPECT_EQ(height("one `two`\nthree `four`"), height("one two\nthree four"));
        }
    }
}

}  // namespace
}  // namespace lumbra
