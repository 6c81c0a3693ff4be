/*
 * Holds JSONWriter to the text JSONValue::compact gives, byte for byte and failures included. Two
 * helpers turn a value into its text or its failure message, so one string comparison covers both
 * outcomes. Fixed cases come first, then seeded random trees. The later tests also drive the
 * writer by hand: calls nest as the JSON does, and take ends one text and readies the writer for
 * the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "Support/JSONWriter.h"

using lumbra::JSONValue;
using lumbra::JSONWriter;

namespace {

// The text, or the message of the failure, of the writer and of the tree.
std::string written(const JSONValue& value, bool escapeSlashes = false) {
    JSONWriter writer(escapeSlashes);
    writer.value(value);
    try {
        // Only take is inside the try: the writer notes bad input while writing and reports it
        // here.
        return writer.take();
    } catch (const std::runtime_error& error) {
        return std::string("failed: ") + error.what();
    }
}
std::string compact(const JSONValue& value, bool escapeSlashes = false) {
    try {
        return value.compact(escapeSlashes);
    } catch (const std::runtime_error& error) {
        return std::string("failed: ") + error.what();
    }
}

// Random values with the awkward parts JSON text has: every byte below 0x20, quotes,
// backslashes, slashes, DEL, multi-byte characters, integral and fractional numbers of
// every size, empty and nested containers.
class Values {
public:
    explicit Values(std::uint64_t seed) : random_(seed) {}

    JSONValue next(int depth = 0) {
        // Below depth 3 just the four scalar cases can be drawn, so containers nest at most four
        // deep and the recursion ends.
        switch (below(depth > 3 ? 4 : 6)) {
        case 0: return nullptr;
        case 1: return below(2) == 1;
        case 2: return number();
        case 3: return text();
        case 4: {
            JSONValue::Array elements;
            for (std::size_t n = below(4); n > 0; --n) elements.push_back(next(depth + 1));
            return elements;
        }
        default: {
            JSONValue::Object members;
            // Keys can repeat or be empty. A repeat overwrites the earlier member, so the object
            // may end up with fewer than n.
            for (std::size_t n = below(4); n > 0; --n) members[text()] = next(depth + 1);
            return members;
        }
        }
    }

private:
    std::mt19937_64 random_;

    // n has to be at least 1, since n - 1 would wrap at zero. The standard leaves the
    // distribution's method to the library, so one seed may give other values with another
    // standard library.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    double number() {
        switch (below(5)) {
        // A 64-bit integer divided by a power of two from 1 to 2^19, which gives large whole
        // numbers as well as fractions.
        case 0: return double(std::int64_t(random_())) / double(1u << below(20));
        // Up to 500,000 either side of zero, scaled by 2^-70 to 2^69, for very small and very
        // large magnitudes.
        case 1: return std::ldexp(double(random_() % 1000000) - 500000, int(below(140)) - 70);
        case 2: return double(std::int64_t(random_() % 2000001) - 1000000);
        case 3: {
            const double edges[] = {0.0, -0.0, 9.2e18, -9.2e18, 9.199999999999999e18, 1e300, 5e-324,
                                    std::numeric_limits<double>::max(), 0.1, 1e15, 1e16, 1e17, 123456789.123};
            return edges[below(std::size(edges))];
        }
        default: return double(below(100)) / 8;
        }
    }

    std::string text() {
        // Each piece is complete UTF-8, and the numbers above are all finite, so a random value
        // can always be written. Failures are left to the fixed cases of a later test.
        static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\x7F", "é", "“", "😀", "\xE2\x80\xA8",
                                             "\t", "\n", "\r", "\b", "\f", "\x01", "\x1F", "</script>"};
        std::string out;
        for (std::size_t n = below(8); n > 0; --n) {
            if (below(6) == 0)
                out += char(below(0x20));  // any control character, NUL included
            else
                out += pieces[below(std::size(pieces))];
        }
        return out;
    }
};

}  // namespace

TEST(JSONWriter, WritesTheBytesOfTheGenericWriter) {
    const JSONValue cases[] = {
        nullptr,
        true,
        0.0,
        -0.0,
        -1,
        1.5,
        0.1,
        1e20,
        9.2e18,
        -9.2e18,
        9.199999999999999e18,
        5e-324,
        std::numeric_limits<double>::max(),
        787311072.5,
        std::string("quote \" backslash \\ slash / del \x7F tab \t newline \n null \0 unit \x1F", 53),
        "“non-ASCII” é 😀 \xE2\x80\xA8",
        "",
        JSONValue::Array{},
        JSONValue::Object{},
        JSONValue::object({{"b", 1}, {"a", JSONValue::array({nullptr, "x", JSONValue::Object{}})}, {"", false}}),
    };
    for (const auto& value : cases) {
        for (bool escapeSlashes : {false, true})
            EXPECT_EQ(written(value, escapeSlashes), compact(value, escapeSlashes)) << value.line();
    }

    Values values(20261101);
    for (int i = 0; i < 3000; ++i) {
        JSONValue value = values.next();
        // An assertion and not an expectation, so the first mismatch ends the test instead of
        // thousands being reported.
        ASSERT_EQ(written(value), compact(value));
        ASSERT_EQ(written(value, true), compact(value, true));
    }
}

TEST(JSONWriter, WhatJSONCantCarrySpoilsTheWholeText) {
    const JSONValue cases[] = {
        std::numeric_limits<double>::infinity(),
        std::nan(""),
        JSONValue::array({1, std::numeric_limits<double>::infinity()}),
        "cut \xC3",
        "surrogate \xED\xA0\x80",
        "overlong \xC0\xAF",
        JSONValue::object({{"k\xFF", 1}}),
    };
    for (const auto& value : cases) {
        // Needed beside the comparison below, which would also pass if both writers let the bad
        // value through.
        EXPECT_TRUE(written(value).starts_with("failed: ")) << value.line();
        EXPECT_EQ(written(value), compact(value));
    }
    // Every number is looked at before any text, as the tree does.
    EXPECT_EQ(written(JSONValue::array({"\xFF", std::numeric_limits<double>::infinity()})),
              "failed: A number that is not finite can't be written as JSON.");
    // The writer is whole again for the next text.
    JSONWriter writer;
    writer.string("\xFF");
    EXPECT_THROW(writer.take(), std::runtime_error);
    // The calls give no commas, colons or quotes: the writer places them from the order of the
    // calls.
    writer.beginObject().key("a").number(1).key("b").beginArray().boolean(false).null().endArray().endObject();
    EXPECT_EQ(writer.take(), R"({"a":1,"b":[false,null]})");
}

TEST(JSONWriter, SlashesEscapedOnRequest) {
    const JSONValue value = JSONValue::object({{"a/b", "</script> http://x/y"}});
    EXPECT_EQ(written(value), R"({"a/b":"</script> http://x/y"})");
    // Slashes in keys are escaped as well as those in values.
    EXPECT_EQ(written(value, true), R"({"a\/b":"<\/script> http:\/\/x\/y"})");
}

TEST(JSONWriter, CasesAndMembersInTheOrderGiven) {
    JSONWriter writer;
    // beginCase opens an object whose one key is the name and a second object as its value.
    // endCase closes both, so a case without members still gets its inner {}.
    writer.beginCase("textDelta").key("index").number(2).key("text").string("hi").endCase();
    EXPECT_EQ(writer.take(), R"({"textDelta":{"index":2,"text":"hi"}})");
    writer.beginCase("working").endCase();
    EXPECT_EQ(writer.take(), R"({"working":{}})");
}
