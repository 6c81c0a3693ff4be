#include <gtest/gtest.h>

#include "ChatScreen/PangoText.h"
#include "ChatScreen/ToolRow.h"

namespace lumbra {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

TEST(ToolRow, ResultIsCutAtACharacterBoundary) {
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

}  // namespace
}  // namespace lumbra
