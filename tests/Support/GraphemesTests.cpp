/*
 * Checks that text is split, counted, cut and capitalized by the characters a reader sees, not by
 * bytes or code points. Fixed strings pin known clusters, and random bytes check what has to hold
 * for any input: the pieces joined give the input back.
 */
#include <gtest/gtest.h>

#include <random>

#include "Support/Graphemes.h"

namespace lumbra {
namespace {

TEST(Graphemes, SplitsUserPerceivedCharacters) {
    using Views = std::vector<std::string_view>;
    // Empty text gives no pieces at all, not one empty piece.
    EXPECT_EQ(Graphemes::split(""), Views{});
    EXPECT_EQ(Graphemes::split("a\r\nb"), (Views{"a", "\r\n", "b"}));
    EXPECT_EQ(Graphemes::split("e\u0301x"), (Views{"e\u0301", "x"}));
    // A skin tone belongs to the emoji before it, and two regional indicators make one flag.
    EXPECT_EQ(Graphemes::split("👍🏽🇫🇷"), (Views{"👍🏽", "🇫🇷"}));
    EXPECT_EQ(Graphemes::split("👨‍👩‍👧"), Views{"👨‍👩‍👧"});
}

// Text from outside may be no valid UTF-8: the pieces still cover it exactly.
TEST(Graphemes, PiecesCoverArbitraryBytes) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 500; ++round) {
        std::string bytes(static_cast<std::size_t>(random() % 40), '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random() % 256);
        std::string joined;
        for (auto piece : Graphemes::split(bytes)) {
            // An empty piece would leave the joined text unchanged, so the comparison below could
            // not notice it.
            ASSERT_FALSE(piece.empty());
            joined.append(piece);
        }
        ASSERT_EQ(joined, bytes);
        Graphemes::capitalizedFirst(bytes);  // must not crash
    }
}

TEST(Graphemes, CapitalizesOnlyTheFirstCharacter) {
    EXPECT_EQ(Graphemes::capitalizedFirst(""), "");
    // The capital of ß is two letters, so the result can have more characters than the input.
    EXPECT_EQ(Graphemes::capitalizedFirst("ßa b"), "SSa b");
    EXPECT_EQ(Graphemes::capitalizedFirst("éa"), "Éa");
    EXPECT_EQ(Graphemes::capitalizedFirst("abc"), "Abc");
}

TEST(Graphemes, CountsAndCutsByCharacter) {
    const std::string text = "a\r\ne\u0301👍🏽z";  // a, CR LF, é, thumbs up, z
    EXPECT_EQ(Graphemes::count(text), 5u);
    EXPECT_EQ(Graphemes::count(""), 0u);
    // Three characters are six bytes here: one for a, two for CR LF, three for e and its combining
    // accent.
    EXPECT_EQ(Graphemes::prefix(text, 3), "a\r\ne\u0301");
    EXPECT_EQ(Graphemes::prefix(text, 9), text);
    EXPECT_EQ(Graphemes::prefix(text, 0), "");
    EXPECT_EQ(Graphemes::suffix(text, 2), "👍🏽z");
    EXPECT_EQ(Graphemes::suffix(text, 9), text);
    EXPECT_EQ(Graphemes::suffix(text, 0), "");
}

}  // namespace
}  // namespace lumbra
