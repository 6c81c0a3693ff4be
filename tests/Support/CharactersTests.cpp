/*
 * Pins down how text is cut, trimmed, counted, capitalized and searched by the characters a reader
 * sees, not by bytes or code points. Most tests walk a table of inputs with expected results, and
 * print the input when a row fails. Bytes that are no valid UTF-8 get their own checks, since the
 * functions must cope with them too.
 */
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "Support/Characters.h"

namespace lumbra {
namespace {

TEST(Characters, SplitsUserPerceivedCharacters) {
    using Views = std::vector<std::string_view>;
    EXPECT_EQ(characters::split(""), Views{});
    // CR LF counts as one character, so a cut can't fall between its two bytes.
    EXPECT_EQ(characters::split("a\r\nb"), (Views{"a", "\r\n", "b"}));
    // The combining accent belongs to the letter before it, giving two pieces for three code
    // points.
    EXPECT_EQ(characters::split("e\u0301x"), (Views{"e\u0301", "x"}));
    // A skin tone joins its emoji, and two regional indicators make one flag: four code points,
    // two pieces.
    EXPECT_EQ(characters::split("👍🏽🇫🇷"), (Views{"👍🏽", "🇫🇷"}));
    // Zero-width joiners hold three people together as one piece.
    EXPECT_EQ(characters::split("👨‍👩‍👧"), Views{"👨‍👩‍👧"});
}

// Text from outside may be no valid UTF-8: the pieces still cover it exactly.
TEST(Characters, PiecesCoverArbitraryBytes) {
    // The fixed seed gives the same 500 inputs on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 39 bytes.
        std::string bytes(static_cast<std::size_t>(random() % 40), '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random() % 256);
        std::string joined;
        for (auto piece : characters::split(bytes)) {
            ASSERT_FALSE(piece.empty());
            joined.append(piece);
        }
        // Equality with the input shows that no byte was lost, repeated, changed or moved.
        ASSERT_EQ(joined, bytes);
        characters::capitalizedFirst(bytes);  // must not crash
    }
}

TEST(Characters, TellsWellFormedUTF8) {
    using namespace std::string_literals;
    // Texts holding a NUL need the s suffix: a plain literal would end at the NUL, and the last
    // row would lose the bad byte that makes it invalid.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"caf\u00E9 \u2713 \U0001F600", true},
        {"a\0b"s, true},  // NUL is a character like any other
        {"\0"s, true},
        {"caf\xE9", false},
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\x80", false},             // a lone continuation byte
        {"ok\0\xFF"s, false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(characters::isUTF8(text), valid) << testing::PrintToString(text);
}

TEST(Characters, CapitalizesOnlyTheFirstCharacter) {
    EXPECT_EQ(characters::capitalizedFirst(""), "");
    // One letter may become two: "ß" has the capital form "SS".
    EXPECT_EQ(characters::capitalizedFirst("ßa b"), "SSa b");
    EXPECT_EQ(characters::capitalizedFirst("éa"), "Éa");
    EXPECT_EQ(characters::capitalizedFirst("abc"), "Abc");
}

// Trimming looks at whole characters at either end and nothing in between.
TEST(Characters, TrimsWholeCharactersAtTheEnds) {
    // Only trimWhitespace takes line breaks. In the second row trimSpaces drops the space and tab
    // in front and the space behind, then stops at the breaks, leaving "\n\r\n".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        // text, trimWhitespace, trimSpaces
        {"", "", ""},
        {" \t\n\r\n ", "", "\n\r\n"},
        {"\u00A0a b\u2003", "a b", "a b"},
        {"\r\n a \n\n b\t\r\n", "a \n\n b", "\r\n a \n\n b\t\r\n"},
        {" \u0301x ", " \u0301x", " \u0301x"},  // a space carrying a mark is visible
        {" \xFF ", "\xFF", "\xFF"},                // a byte that is no UTF-8 stays
        {"x", "x", "x"},
    };
    for (const auto& [text, whitespace, spaces] : cases) {
        EXPECT_EQ(characters::trimWhitespace(text), whitespace) << testing::PrintToString(text);
        EXPECT_EQ(characters::trimSpaces(text), spaces) << testing::PrintToString(text);
    }
    std::string longText = "  " + std::string(100'000, 'w') + "\n";
    EXPECT_EQ(characters::trimWhitespace(longText).size(), 100'000u);
}

TEST(Characters, CountsAndCutsByCharacter) {
    // Five characters in 15 bytes, so counting bytes or code points would give other numbers.
    const std::string text = "a\r\ne\u0301👍🏽z";  // a, CR LF, é, thumbs up, z
    EXPECT_EQ(characters::count(text), 5u);
    EXPECT_EQ(characters::count(""), 0u);
    EXPECT_EQ(characters::prefix(text, 3), "a\r\ne\u0301");
    // Asking for more characters than there are gives the whole text.
    EXPECT_EQ(characters::prefix(text, 9), text);
    EXPECT_EQ(characters::prefix(text, 0), "");
    EXPECT_EQ(characters::suffix(text, 2), "👍🏽z");
    EXPECT_EQ(characters::suffix(text, 9), text);
    EXPECT_EQ(characters::suffix(text, 0), "");
}

TEST(Characters, ContainsIgnoringCaseOnly) {
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    };
    // Case is ignored but accents are not. "ß" matches "SS", and the final "ς" matches "Σ", so
    // lowering letters one by one would not be enough.
    const Case cases[] = {
        {"checkout flow", "CHECKOUT", true},  {"Größe", "GRÖSSE", true}, {"Ärger", "är", true},
        {"Arger", "är", false},               {"cafe", "café", false},   {"two words", " ", true},
        {"oneword", " ", false},              {"anything", "", true},    {"", "a", false},
        {"Σίσυφος", "ΣΊΣΥΦΟΣ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(characters::containsIgnoringCase(c.text, c.part), c.contains) << c.text << " / " << c.part;
}

}  // namespace
}  // namespace lumbra
