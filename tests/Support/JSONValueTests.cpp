/*
 * Pins how text becomes a JSONValue and how a value becomes text again, with the readers,
 * subscripts, equality and hash in between. Many tests run a table of cases through one call and
 * name the case when it fails. Several write a value and parse the result, so that reader and
 * writers check each other. Failure shows in different ways: parse gives an empty result, compact
 * and pretty throw, and line writes null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "Support/JSONValue.h"
#include "common/SurrogateEscapes.h"

using lumbra::JSONValue;
using Kind = JSONValue::Kind;

TEST(JSONValue, ParsesEveryKindOfTopLevelValue) {
    struct Case {
        const char* text;
        JSONValue expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"\"hi\"", "hi"},
        {"\"1\"", "1"},
        {"true", true},
        {"false", false},
        {"null", nullptr},
        {"{}", JSONValue::Object{}},
        {"[]", JSONValue::Array{}},
        {"[1,true]", JSONValue::array({1, true})},
        {" {\"a\": [null, -2.5e3]} ", JSONValue::object({{"a", JSONValue::array({nullptr, -2500.0})}})},
        {"\"\\u00e9\\n\"", "\xC3\xA9\n"},
    };
    for (const auto& c : cases) {
        auto v = JSONValue::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.expected) << c.text;
        // The kind is compared on its own, so an equality that took true for 1 would still be
        // caught here.
        EXPECT_EQ(v->kind(), c.expected.kind()) << c.text;
    }
    // The second element of [1,true] is a bool, not the number 1.
    EXPECT_EQ((*JSONValue::parse("[1,true]")->array())[1].kind(), Kind::boolean);
}

TEST(JSONValue, RefusesTextThatIsNoJSON) {
    const char* cases[] = {
        "", " ", "{", "tru", "[1,", "{\"a\"}", "{\"a\":1,}", "01", "1 2", "'a'", "NaN", "// c\n1",
        "\"\xFF\"",          // not UTF-8
        "1e400", "-1e400",  // beyond a double
    };
    for (const char* text : cases) EXPECT_FALSE(JSONValue::parse(text)) << text;
}

TEST(JSONValue, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    for (const auto& c : lumbra::test::surrogateCases()) {
        // The strings of a case side by side in one text, as elements and as keys.
        std::string elements, keys;
        JSONValue::Array read;
        JSONValue::Object members;
        for (std::size_t i = 0; i < c.escaped.size(); ++i) {
            // Both texts stay open at the end. Two strings s and t give ["s","t" and {"s":0,"t":1,
            // and the closing part is added where each text is parsed.
            elements += (i ? ",\"" : "[\"") + c.escaped[i] + "\"";
            keys += (i ? ",\"" : "{\"") + c.escaped[i] + "\":" + std::to_string(i);
            read.push_back(c.read[i]);
            // emplace keeps the first of two equal keys while parsing keeps the last, so the
            // strings of one case have to read as different keys.
            members.emplace(c.read[i], JSONValue(i));
        }
        // The true after the strings shows that reading goes on at the right place behind the last
        // escape.
        auto array = JSONValue::parse(elements + ",true]");
        read.push_back(true);
        ASSERT_TRUE(array) << c.what;
        EXPECT_EQ(*array, JSONValue(read)) << c.what;
        EXPECT_EQ(JSONValue::parse(keys + "}"), JSONValue(members)) << c.what;
        // What it reads as writes a line that reads back the same.
        EXPECT_EQ(JSONValue::parse(array->line()), *array) << c.what;
    }
    // The mended text is held to the same rules as any other.
    EXPECT_FALSE(JSONValue::parse(R"(["\ud800",])"));
    // Mending the escape must not hide other faults: text after the end, an unknown escape, a
    // number beyond a double, a byte that is not UTF-8 or a missing closing quote.
    EXPECT_FALSE(JSONValue::parse(R"(["\ud800"] x)"));
    EXPECT_FALSE(JSONValue::parse(R"(["\ud800\x"])"));
    // The array and its three elements are four values, so a limit of 3 refuses the text and 4
    // lets it through.
    EXPECT_FALSE(JSONValue::parse(R"(["\ud800",1,2])", 3));
    EXPECT_TRUE(JSONValue::parse(R"(["\ud800",1,2])", 4));
    EXPECT_FALSE(JSONValue::parse(R"(["\ud800",1e400])"));
    EXPECT_FALSE(JSONValue::parse("[\"\\ud800\",\"\xFF\"]"));
    EXPECT_FALSE(JSONValue::parse(R"("\ud800)"));
}

// The s suffix matters: it makes strings that keep their length past a NUL, where a plain literal
// converted to a string would be cut at the first one and the cases would test something else.
TEST(JSONValue, ANulByteAnywhereMakesTheTextMalformed) {
    using namespace std::string_literals;
    // The library's reader stops at a NUL as if the text ended there.
    for (const std::string& text : {"{\"method\":\"ping\"}\0trailing"s, "{}\0"s, "\0{}"s, "[1,\0 2]"s, "\"a\0b\""s})
        EXPECT_FALSE(JSONValue::parse(text)) << testing::PrintToString(text);
    EXPECT_TRUE(JSONValue::parse("\"a\\u0000b\""));  // an escaped NUL is text like any other
}

TEST(JSONValue, BoundsTheValuesOneTextExpandsTo) {
    std::string numbers = "[";
    for (int i = 0; i < 999; ++i) numbers += "1,";
    numbers += "1]";  // the array and its 1,000 elements
    // The limit is inclusive: 1,001 values pass a limit of 1,001 and fail one of 1,000.
    EXPECT_TRUE(JSONValue::parse(numbers, 1001));
    EXPECT_FALSE(JSONValue::parse(numbers, 1000));
    // The six are the outer object, the inner object, the array, true, null and "d".
    const std::string nested = R"({"a":{"b":[true,null]},"c":"d"})";  // 6 values: keys are no values
    EXPECT_TRUE(JSONValue::parse(nested, 6));
    EXPECT_FALSE(JSONValue::parse(nested, 5));
    EXPECT_TRUE(JSONValue::parse("1", 1));
    // A bare scalar counts as one value too, so a limit of 0 refuses even that.
    EXPECT_FALSE(JSONValue::parse("1", 0));
}

TEST(JSONValue, BoundsNestingDepth) {
    // A depth of 2 gives [[]]. The deepest text accepted has 512 arrays inside each other.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(JSONValue::parse(nested(512)));
    EXPECT_FALSE(JSONValue::parse(nested(513)));
    // A line of nothing but openings must not exhaust the stack.
    EXPECT_FALSE(JSONValue::parse(std::string(1'000'000, '[')));
    EXPECT_FALSE(JSONValue::parse(std::string(500'000, '{') + "\"a\":"));
}

TEST(JSONValue, ParsesSlicesOfLargerText) {
    std::string text = "xx{\"a\":1}yy";
    // The seven bytes from offset 2 are exactly {"a":1}. The slice has no NUL behind it but yy, so
    // the parser has to stop at the length of the view.
    auto v = JSONValue::parse(std::string_view(text).substr(2, 7));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, JSONValue::object({{"a", 1}}));
}

TEST(JSONValue, KeepsLargeIntegersAsDoubles) {
    // This is above the largest signed 64-bit integer, about 9.22e18. It is neither refused nor
    // wrapped but becomes the nearest double.
    auto v = JSONValue::parse("12345678901234567890");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind(), Kind::number);
    EXPECT_EQ(*v->number(), 12345678901234567890.0);
    // A repeated key keeps its last value.
    EXPECT_EQ(*JSONValue::parse(R"({"a":1,"a":2})"), JSONValue::object({{"a", 2}}));
}

TEST(JSONValue, WritesCompactSortedLines) {
    struct Case {
        JSONValue value;
        const char* line;
    };
    // Keys come out sorted at each level, and -0.0 loses its sign. U+2028 stays as it is, while
    // line feed and carriage return are escaped. One part that can't be written, such as NaN
    // inside an array, turns the whole line into null and not just that element.
    const Case cases[] = {
        {nullptr, "null"},
        {true, "true"},
        {"a/b", "\"a/b\""},
        {JSONValue::Object{}, "{}"},
        {JSONValue::Array{}, "[]"},
        {1, "1"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {"line\nbreak\r\u2028", "\"line\\nbreak\\r\u2028\""},
        {JSONValue::object({{"b", 1}, {"a", JSONValue::array({true, nullptr})}}), R"({"a":[true,null],"b":1})"},
        {JSONValue::object({{"z", JSONValue::object({{"b", 1}, {"a", 2}})}, {"c", 3}}), R"({"c":3,"z":{"a":2,"b":1}})"},
        {std::numeric_limits<double>::infinity(), "null"},
        {JSONValue::array({std::nan("")}), "null"},
        {"\xFF", "null"},
    };
    for (const auto& c : cases) {
        std::string line = c.value.line();
        EXPECT_EQ(line, c.line);
        // A line feed inside a string is written as a backslash and an n, so a reader that splits
        // at line feeds gets each value whole.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST(JSONValue, LinesReadBackAsTheSameValue) {
    // The numbers sit at the edges of a double: the most negative finite one, the smallest above
    // zero, and 2^53 + 1, which no double holds. That last one is rounded to 9007199254740992 on
    // the first parse, so values are compared and not texts.
    const char* texts[] = {
        R"({"a":[1,2.5,-3e-7,1e300,12345678901234567890],"b":{"c":null,"d":"é/\"\\"},"e":false})",
        "0.1", "-1.7976931348623157e308", "4.9e-324", "9007199254740993",
    };
    for (const char* text : texts) {
        auto v = JSONValue::parse(text);
        ASSERT_TRUE(v) << text;
        auto back = JSONValue::parse(v->line());
        ASSERT_TRUE(back) << v->line();
        EXPECT_EQ(*back, *v) << text;
    }
}

TEST(JSONValue, ReadersGiveAbsentForOtherKinds) {
    JSONValue n = 2.9, s = "3", b = true;
    // The fraction is cut off toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding down
    // would give -3. Nothing is converted between kinds, so the string "3" has no integer and true
    // has no number.
    EXPECT_EQ(n.integer(), 2);
    EXPECT_EQ(JSONValue(-2.9).integer(), -2);
    EXPECT_EQ(s.integer(), std::nullopt);
    EXPECT_EQ(b.number(), std::nullopt);
    EXPECT_EQ(JSONValue(1).boolean(), std::nullopt);
    EXPECT_EQ(n.string(), std::nullopt);
    EXPECT_EQ(s.string(), "3");
    EXPECT_EQ(b.boolean(), true);
    EXPECT_EQ(n.array(), nullptr);
    EXPECT_EQ(n.object(), nullptr);
    EXPECT_TRUE(JSONValue().isNull());
    EXPECT_FALSE(JSONValue(0).isNull());
}

TEST(JSONValue, IntegerIsRangeChecked) {
    // Converting a double outside the target's range is undefined in C++, so the range has to be
    // tested before the cast. 9223372036854775808 is 2^63, one more than the largest integer, and
    // -9223372036854777856 is the next double below the smallest.
    const double cases[] = {
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan(""),
        9223372036854775808.0, -9223372036854777856.0, 1e300,
    };
    for (double n : cases) EXPECT_EQ(JSONValue(n).integer(), std::nullopt) << n;
    EXPECT_EQ(JSONValue(-9223372036854775808.0).integer(), std::numeric_limits<std::int64_t>::min());
    // Doubles just below 2^63 are 1,024 apart, so this is the largest one that fits.
    EXPECT_EQ(JSONValue(9223372036854774784.0).integer(), 9223372036854774784LL);
}

TEST(JSONValue, SubscriptReadsNullOnAnyMiss) {
    JSONValue object = JSONValue::object({{"a", 1}, {"n", nullptr}, {"o", JSONValue::object({{"b", "x"}})}});
    EXPECT_EQ(object["a"], 1);
    EXPECT_EQ(object["o"]["b"], "x");
    // A miss gives a null value that can be subscripted again, so a chain needs no check at each
    // step. The price is that a member holding null looks the same as a missing one. A key never
    // indexes an array, not even "0".
    const JSONValue misses[] = {object["missing"], object["n"], object["a"]["b"], object["o"]["b"]["c"],
                                JSONValue::array({1})["0"], JSONValue("s")["s"], JSONValue(1)["a"], JSONValue()["a"]};
    for (const auto& miss : misses) EXPECT_TRUE(miss.isNull());
}

TEST(JSONValue, EqualityAndHash) {
    auto hash = [](const JSONValue& v) { return std::hash<JSONValue>{}(v); };
    JSONValue ab = *JSONValue::parse(R"({"a":1,"b":[true,null]})");
    JSONValue ba = *JSONValue::parse(R"({"b":[true,null],"a":1})");
    // Equal pairs hash alike.
    const std::pair<JSONValue, JSONValue> equal[] = {
        {0.0, -0.0}, {ab, ba}, {nullptr, nullptr}, {"x", "x"}, {JSONValue::array({-0.0}), JSONValue::array({0})},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_EQ(a, b) << a.line();
        // Unordered containers rely on this. 0.0 and -0.0 are equal but differ in their bits, so a
        // hash of the raw bits would break it, also for numbers inside arrays.
        EXPECT_EQ(hash(a), hash(b)) << a.line();
    }
    // Order counts in arrays, a longer array or object never equals its own beginning, and NaN
    // differs from itself as it does for a plain double.
    const std::pair<JSONValue, JSONValue> different[] = {
        {true, 1},
        {false, 0},
        {nullptr, false},
        {"1", 1},
        {JSONValue::Array{}, JSONValue::Object{}},
        {JSONValue::array({1, 2}), JSONValue::array({2, 1})},
        {JSONValue::array({1}), JSONValue::array({1, 1})},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"b", 1}})},
        {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 1}})},
        {std::nan(""), std::nan("")},
    };
    for (const auto& [a, b] : different) EXPECT_NE(a, b) << a.line() << " vs " << b.line();
    // Kinds and orders feed the hash: these differ in practice.
    std::unordered_set<std::size_t> hashes;
    for (const JSONValue& v : {JSONValue(), JSONValue(false), JSONValue(0), JSONValue(""), JSONValue(JSONValue::Array{}),
                               JSONValue(JSONValue::Object{}), JSONValue::array({1, 2}), JSONValue::array({2, 1})})
        hashes.insert(hash(v));
    EXPECT_EQ(hashes.size(), 8u);
}

TEST(JSONValue, CopiesAreIndependent) {
    JSONValue a = JSONValue::object({{"list", JSONValue::array({1})}});
    JSONValue b = a;
    // The change is made two levels down, so a copy that shared its inner array would show the 2
    // in both values.
    b.mutableObject()->at("list").mutableArray()->push_back(2);
    EXPECT_EQ(a.line(), R"({"list":[1]})");
    EXPECT_EQ(b.line(), R"({"list":[1,2]})");
}

TEST(JSONValue, ObjectLiteralRejectsARepeatedKey) {
    // Stricter than parse, which keeps the last of two equal keys: a repeat in a literal is a
    // mistake in the program and throws.
    EXPECT_THROW(JSONValue::object({{"a", 1}, {"a", 2}}), std::logic_error);
    // A char becomes a string of one character, although C++ would also convert it to a number.
    EXPECT_EQ(JSONValue('c'), "c");
}

TEST(JSONValue, PrettyTextForFiles) {
    JSONValue v = JSONValue::object({{"b", "x/y"}, {"a", JSONValue::array({1})}});
    EXPECT_EQ(v.pretty(), "{\n  \"a\": [\n    1\n  ],\n  \"b\": \"x/y\"\n}");
    EXPECT_EQ(v.pretty(true), "{\n  \"a\": [\n    1\n  ],\n  \"b\": \"x\\/y\"\n}");
    // Unlike line, which writes null for infinity, pretty throws, so the caller gets no text at
    // all.
    EXPECT_THROW(JSONValue(std::numeric_limits<double>::infinity()).pretty(), std::runtime_error);
}

// The one compact writer: "/" bare for Claude Code, or escaped for the socket and the
// pages; what JSON can't carry is an error, never a line.
TEST(JSONValue, CompactTextEscapesSlashesOnRequestAndRefusesWhatItCantWrite) {
    JSONValue v = JSONValue::object({{"path", "/a/b"}, {"html", "</script>"}});
    EXPECT_EQ(v.compact(), R"({"html":"</script>","path":"/a/b"})");
    EXPECT_EQ(v.compact(true), R"({"html":"<\/script>","path":"\/a\/b"})");
    // The escaped slash is only another spelling: both forms read back as the same value.
    EXPECT_EQ(JSONValue::parse(v.compact(true)), v);
    // The length is given because the literal alone would end at the NUL.
    EXPECT_EQ(JSONValue(std::string("a\0b", 3)).compact(), R"("a\u0000b")");
    for (const JSONValue& bad : {JSONValue("caf\xE9"), JSONValue::object({{"k", JSONValue::array({"\xFF"})}}),
                                 JSONValue(std::numeric_limits<double>::infinity())}) {
        EXPECT_THROW(bad.compact(), std::runtime_error);
        EXPECT_THROW(bad.compact(true), std::runtime_error);
        // The same values that make compact throw give the line null.
        EXPECT_EQ(bad.line(), "null");
    }
}
