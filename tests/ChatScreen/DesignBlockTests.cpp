#include <gtest/gtest.h>

#include "ChatScreen/DesignBlock.h"
#include "ChatScreen/PangoText.h"
#include "ChatScreen/UserBubble.h"
#include "Chat/CanvasFiles.h"
#include "Chat/LibraryEntry.h"
#include "Pages/CanvasAnnotate.h"
#include "Pages/PickedElement.h"
#include "Support/UUID.h"

namespace lumbra {
namespace {

using DesignBlock::Chip;

std::string picked(std::string_view name) {
    return "<picked-element name=\"" + std::string(name) + "\" page=\"http://localhost:3000/\" viewport=\"1280px\">\n"
           "selector: button.buy · 120×40\n</picked-element>";
}
std::string library(std::string_view attributes) {
    return "<lumbra-library " + std::string(attributes) + ">Use the plan.</lumbra-library>";
}

TEST(DesignBlock, StripChips) {
    struct Case {
        std::string text;
        std::string shown;
        std::vector<Chip> chips;
    };
    for (const auto& c : std::vector<Case>{
             {"  plain words \n", "plain words", {}},
             {"Look at this\n\n" + picked("Buy button"), "Look at this", {{"Buy button", Iconoir::cursorPointer}}},
             {"A\n" + picked("one") + "\nB\n" + library(R"(kind="plan" name="Roadmap")"), "A\nB",
              {{"one", Iconoir::cursorPointer}, {"Roadmap", Iconoir::clipboardCheck}}},
             {library(R"(kind="canvas" name="Landing")"), "", {{"Landing", Iconoir::designNib}}},
             {library(R"(kind="board" name="X")"), "", {{"X", Iconoir::designNib}}},
             {library(R"(name="X")"), "", {{"X", Iconoir::designNib}}},
             {library(R"(kind="plan")"), "", {{"Attachment", Iconoir::clipboardCheck}}},
             {library(R"(kind="plan" name="")"), "", {{"", Iconoir::clipboardCheck}}},
             // Attribute values come back unescaped.
             {library(R"(kind="plan" name="Tom &amp; Jerry &quot;&lt;b&gt;&quot; &amp;amp;")"), "",
              {{"Tom & Jerry \"<b>\" &amp;", Iconoir::clipboardCheck}}},
             // A closing tag of the other kind closes nothing.
             {"<picked-element name=\"a\">x</lumbra-library>", "<picked-element name=\"a\">x</lumbra-library>", {}},
             // A block need not stand at the start; its place becomes one line feed.
             {"before " + picked("p") + " after", "before\nafter", {{"p", Iconoir::cursorPointer}}},
             // Invalid UTF-8 is no match, never a crash.
             {"\xff" + picked("p"), "\xff" + picked("p"), {}},
         }) {
        auto out = DesignBlock::stripChips(c.text);
        EXPECT_EQ(out.text, c.shown) << c.text;
        EXPECT_EQ(out.chips, c.chips) << c.text;
    }
}

TEST(DesignBlock, StripCanvasRequest) {
    struct Case {
        std::string text;
        std::string rest;
        std::optional<std::string> canvas;
        std::optional<std::int64_t> revision;
    };
    std::string request = CanvasFiles::designPrompt("Landing page", ".lumbra/canvas/Landing page", 3);
    for (const auto& c : std::vector<Case>{
             {"Make it bold.\n\n" + request, "Make it bold.", "Landing page", 3},
             {request + "\n\ntrailing words", "trailing words", "Landing page", 3},
             {"no request here", "no request here", std::nullopt, std::nullopt},
             // Made without its folder's listing: it names no revision.
             {"Make it bold.\n\n" + CanvasFiles::designPrompt("Landing page", "f", std::nullopt), "Make it bold.",
              "Landing page", std::nullopt},
             {CanvasFiles::designPrompt("A &amp; \"B\"", "f", 1), "", "A &amp; \"B\"", 1},
             {R"(<lumbra-canvas name="Big" revision="99999999999999999999">x</lumbra-canvas>)", "", "Big", 1},
             {R"(<lumbra-canvas name="Open" revision="2">never closed)",
              R"(<lumbra-canvas name="Open" revision="2">never closed)", std::nullopt, std::nullopt},
         }) {
        auto out = DesignBlock::stripCanvasRequest(c.text);
        EXPECT_EQ(out.text, c.rest) << c.text;
        EXPECT_EQ(out.canvas, c.canvas) << c.text;
        EXPECT_EQ(out.revision, c.revision) << c.text;
    }
}

TEST(DesignBlock, AnnotationCount) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> count;
    };
    for (const auto& c : std::vector<Case>{
             {"<canvas-annotations count=\"3\">\n…</canvas-annotations>", 3},
             {"<canvas-annotations count=\"0\">", 0},
             {"Look:\n<canvas-annotations count=\"3\">", std::nullopt},  // only at the very start
             {" <canvas-annotations count=\"3\">", std::nullopt},
             {"<canvas-annotations count=\"9223372036854775807\">", 9223372036854775807},
             {"<canvas-annotations count=\"9223372036854775808\">", std::nullopt},
             {"<canvas-annotations count=\"\">", std::nullopt},
         }) {
        EXPECT_EQ(DesignBlock::annotationCount(c.text), c.count) << c.text;
    }
}

// The blocks as the composer, the library, the canvas and the picker really write them
// come back as the chips they stand for.
TEST(DesignBlock, ReadsTheBlocksTheirMakersWrite) {
    auto element = PickedElement::from(JSONValue::object({{"tag", "button"},
                                                          {"selector", "main > button.buy"},
                                                          {"page", "http://localhost:3000/shop"},
                                                          {"classes", "buy primary"},
                                                          {"text", "Buy \"now\" > later"}}));
    ASSERT_TRUE(element);
    LibraryEntry plan{LibraryEntry::Kind::plan, Project::make(UUID::random(), "shop", "/tmp/shop", Date::now()),
                      "Tom & Jerry.md", "file:///tmp/shop/.lumbra/plans/Tom%20%26%20Jerry.md", Date::now(), {}, {}};
    std::vector<CanvasAnnotate::Mark> marks(2);
    marks[0].id = "m1";
    marks[0].file = marks[1].file = "R1A · Hero.html";
    marks[0].board = marks[1].board = "Hero";
    marks[1].id = "m2";
    std::string message = "Buy this\n\n" + element->context() + "\n\n" + plan.reference() + "\n\n" +
                          CanvasFiles::designPrompt("Shop & Co", ".lumbra/canvas/Shop & Co", 2);
    auto parts = UserBubble::parts(message);
    EXPECT_EQ(parts.text, "Buy this");
    EXPECT_EQ(parts.chips, (std::vector<Chip>{{element->name(), Iconoir::cursorPointer},
                                              {"Tom & Jerry", Iconoir::clipboardCheck}}));
    EXPECT_EQ(parts.canvas, "Shop & Co");
    EXPECT_EQ(parts.revision, 2);
    EXPECT_FALSE(parts.annotationCount);

    auto annotations = UserBubble::parts(CanvasAnnotate::prompt(marks, ".lumbra/canvas/Shop", {}, {}));
    EXPECT_EQ(annotations.annotationCount, 2);
}

TEST(UserBubble, ChipTitles) {
    EXPECT_EQ(UserBubble::annotationsTitle(1), "Annotations · 1 mark sent from the canvas");
    EXPECT_EQ(UserBubble::annotationsTitle(0), "Annotations · 0 marks sent from the canvas");
    EXPECT_EQ(UserBubble::annotationsTitle(2), "Annotations · 2 marks sent from the canvas");
    EXPECT_EQ(UserBubble::canvasTitle("Landing page", 3), "Canvas · Landing page · R3");
    EXPECT_EQ(UserBubble::canvasTitle("Landing page", std::nullopt), "Canvas · Landing page");
}

TEST(UserBubble, Parts) {
    struct Case {
        std::string text;
        UserBubble::Parts parts;
    };
    std::string request = "\n\n" + CanvasFiles::designPrompt("Landing page", "f", 3);
    for (const auto& c : std::vector<Case>{
             {"  hello  ", {std::nullopt, "hello", {}, std::nullopt, std::nullopt}},
             {" \n\t ", {std::nullopt, "", {}, std::nullopt, std::nullopt}},
             {picked("a") + request, {std::nullopt, "", {{"a", Iconoir::cursorPointer}}, "Landing page", 3}},
             // The annotations header is read from what is left once the blocks are out.
             {"<canvas-annotations count=\"1\">\nmarks…\n</canvas-annotations>" + request,
              {1, "<canvas-annotations count=\"1\">\nmarks…\n</canvas-annotations>", {}, "Landing page", 3}},
         }) {
        EXPECT_EQ(UserBubble::parts(c.text), c.parts) << c.text;
    }
}

// A long message is cut where its lines end, else after a space, else before a character;
// the pieces, with the line feeds between them, give the text back.
TEST(UserBubble, Pieces) {
    // The pieces expected are owned by the table: a view of a temporary made in it would
    // be gone before the loop reads it.
    using V = std::vector<std::string>;
    std::string e = "\u00e9";  // two bytes
    struct Case {
        std::string text;
        V pieces;
    };
    for (const auto& c : std::vector<Case>{
             {"", V{""}},
             {"ten bytes!", V{"ten bytes!"}},
             {"one\ntwo\nthree", V{"one\ntwo", "three"}},
             // A line feed just past the limit still ends the piece; a blank line stays.
             {"abcdefghij\nk", V{"abcdefghij", "k"}},
             {"abc\n\ndefghijk", V{"abc\n", "defghijk"}},
             {"one two three four", V{"one two ", "three four"}},
             {"abcdefghijklmnopqrstuvwxy", V{"abcdefghij", "klmnopqrst", "uvwxy"}},
             {"abcdefghi" + e + "xyz", V{"abcdefghi", e + "xyz"}},
             {"\nabcdefghijklm", V{"\nabcdefghi", "jklm"}},
         }) {
        auto pieces = PangoText::pieces(c.text, 10);
        EXPECT_EQ(V(pieces.begin(), pieces.end()), c.pieces) << c.text;
        for (auto piece : pieces) EXPECT_LE(piece.size(), 10u) << c.text;
    }

    // A megabyte of one paragraph comes in pieces no longer than the limit, every one
    // valid text that ends after a word.
    std::string paragraph;
    for (int i = 0; paragraph.size() < (std::size_t{1} << 20); ++i) paragraph += "word" + std::to_string(i) + " ";
    auto pieces = PangoText::pieces(paragraph);
    EXPECT_GT(pieces.size(), 200u);
    std::string joined;
    for (auto piece : pieces) {
        EXPECT_LE(piece.size(), PangoText::pieceBytes);
        EXPECT_TRUE(piece.ends_with(' '));
        joined += piece;
    }
    EXPECT_EQ(joined, paragraph);
}

}  // namespace
}  // namespace lumbra
