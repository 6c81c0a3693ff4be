/*
 * Checks the JSON form of values sent over the socket or kept in files, and the errors raised when
 * JSON doesn't fit the type asked for. Two sample types, a record and a variant, get their own
 * Codec, through which encodeLine and decodeLine turn them into text and back. Failing decodes are
 * run through one helper that turns the thrown error into its message, which the tests then
 * compare. The coding style decides how a date is written: as seconds on the socket, as ISO 8601
 * text in files.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Support/Coding.h"

using namespace lumbra;

namespace {

// A record shaped like the real ones: required, optional, nested and dated fields.
struct Sample {
    std::string name;
    std::optional<std::int64_t> count;
    std::vector<bool> flags;
    Date when;
    std::optional<UUID> id;
    // Lets a decoded record be compared whole with the one that was encoded.
    friend bool operator==(const Sample&, const Sample&) = default;
};

// A variant with a labelled, an unlabelled and an empty case.
struct Shape {
    struct Box {
        double width = 0;
    };
    struct Named {
        std::string name;
    };
    struct Empty {};
    std::variant<Box, Named, Empty> value;
};

// Throws something other than a DecodingError on purpose: failure() lets it through, so a typing
// slip in a test's JSON can't pass for the decoding error under test.
JSONValue json(const char* text) {
    auto v = JSONValue::parse(text);
    if (!v) throw std::logic_error(std::string("bad test JSON: ") + text);
    return *v;
}

// Gives the message of the DecodingError, or "(decoded)" when nothing was thrown. That text
// matches none of the expected messages, so a decode that wrongly succeeds fails its check. Other
// exceptions pass through.
std::string failure(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "(decoded)";
}

}  // namespace

// Stands outside the unnamed namespace because a specialization must be declared in a namespace
// enclosing its template, and ahead of the tests because it must be known before its first use.
template <>
struct lumbra::Codec<Sample> {
    // Absent optionals are handed to the writer like any other field; it is the writer that leaves
    // their keys out.
    static JSONValue encode(const Sample& s, const CodingStyle& style) {
        return ObjectWriter(style)
            .set("name", s.name)
            .set("count", s.count)
            .set("flags", s.flags)
            .set("when", s.when)
            .set("id", s.id)
            .take();
    }
    static Sample decode(const JSONValue& json, const CodingStyle& style) {
        ObjectReader r(json, style);
        // The values fill Sample by position and are read from left to right, so their order must
        // follow the order of the struct's fields.
        return {r.get<std::string>("name"), r.get<std::optional<std::int64_t>>("count"), r.get<std::vector<bool>>("flags"),
                r.get<Date>("when"), r.get<std::optional<UUID>>("id")};
    }
};

// A variant becomes an object with one key, the case's name, over an object of its values. A value
// without a label goes under "_0".
template <>
struct lumbra::Codec<Shape> {
    static JSONValue encode(const Shape& shape, const CodingStyle& style) {
        ObjectWriter p(style);
        if (auto* box = std::get_if<Shape::Box>(&shape.value)) return encodeCase("box", p.set("width", box->width));
        if (auto* named = std::get_if<Shape::Named>(&shape.value)) return encodeCase("named", p.set("_0", named->name));
        // With no payload given, the case still gets an empty object, since reading demands an
        // object there.
        return encodeCase("empty");
    }
    static Shape decode(const JSONValue& json, const CodingStyle& style) {
        // Throws unless exactly one of the listed names is present. The last return relies on
        // that: it is reached only for "empty". A name added here needs its own branch, or it
        // would be read as Empty.
        auto c = readCase(json, {"box", "named", "empty"}, style);
        if (c.name == "box") return {Shape::Box{c.payload.get<double>("width")}};
        if (c.name == "named") return {Shape::Named{c.payload.get<std::string>("_0")}};
        return {Shape::Empty{}};
    }
};

TEST(Coding, RecordsOmitAbsentOptionalsAndIgnoreUnknownKeys) {
    Sample s{"a", std::nullopt, {true, false}, Date::sinceReference(1.5), std::nullopt};
    // Neither count nor id appears, and the keys come out in alphabetical order, not in the order
    // they were set. With no style named, the date is a plain number of seconds.
    EXPECT_EQ(encodeLine(s), R"({"flags":[true,false],"name":"a","when":1.5})");
    EXPECT_EQ(decodeLine<Sample>(encodeLine(s)), s);

    auto full = decodeLine<Sample>(
        R"({"name":"b","count":7,"flags":[],"when":0,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","extra":{"x":1}})");
    EXPECT_EQ(full.count, 7);
    // The id was read in lower case and is given back in upper case.
    EXPECT_EQ(full.id->string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Null reads as absent.
    EXPECT_EQ(decodeLine<Sample>(R"({"name":"c","count":null,"flags":[],"when":0,"id":null})").count, std::nullopt);
}

TEST(Coding, VariantCasesUseOneKeyOverAnObject) {
    EXPECT_EQ(encodeLine(Shape{Shape::Box{2.5}}), R"({"box":{"width":2.5}})");
    EXPECT_EQ(encodeLine(Shape{Shape::Named{"n"}}), R"({"named":{"_0":"n"}})");
    EXPECT_EQ(encodeLine(Shape{Shape::Empty{}}), R"({"empty":{}})");
    // Keys that name no case are not counted.
    auto shape = decodeLine<Shape>(R"({"named":{"_0":"n"},"note":1})");
    EXPECT_EQ(std::get<Shape::Named>(shape.value).name, "n");
    // Empty has nothing to read, so whatever its object holds is passed over.
    EXPECT_TRUE(std::holds_alternative<Shape::Empty>(decodeLine<Shape>(R"({"empty":{"ignored":true}})").value));
}

TEST(Coding, DecodingFailures) {
    const std::string caseCount = "Invalid number of keys found, expected one.";
    struct Case {
        const char* what;
        std::function<void()> decode;
        std::string expected;  // exact message, or a part of it
        bool exact;
    };
    // Each row breaks one thing and leaves the rest valid, so the message can come only from that.
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds; the bad UUID is
    // one digit short. The count is left out of some rows without harm, being optional.
    const Case cases[] = {
        {"no case key", [] { decodeLine<Shape>("{}"); }, caseCount, true},
        {"only unknown keys", [] { decodeLine<Shape>(R"({"circle":{}})"); }, caseCount, true},
        {"two case keys", [] { decodeLine<Shape>(R"({"box":{"width":1},"empty":{}})"); }, caseCount, true},
        {"case count inside a list",
         [] { decode<std::vector<Shape>>(json(R"([{"empty":{}},{}])")); }, caseCount, true},
        {"case value not an object", [] { decodeLine<Shape>(R"({"named":"n"})"); }, "Expected to decode Dictionary", false},
        {"case value null", [] { decodeLine<Shape>(R"({"empty":null})"); }, "Expected to decode Dictionary", false},
        {"variant not an object", [] { decodeLine<Shape>("[]"); }, "Expected to decode Dictionary", false},
        {"missing required key", [] { decodeLine<Shape>(R"({"box":{}})"); }, "No value associated with key \"width\"", false},
        {"number where a bool is due",
         [] { decodeLine<Sample>(R"({"name":"a","flags":[1],"when":0})"); }, "Expected to decode Bool but found a number", false},
        {"integer with a fraction",
         [] { decodeLine<Sample>(R"({"name":"a","count":1.5,"flags":[],"when":0})"); }, "does not fit", false},
        {"integer out of range",
         [] { decodeLine<Sample>(R"({"name":"a","count":9223372036854775808,"flags":[],"when":0})"); }, "does not fit", false},
        {"string where a number is due",
         [] { decodeLine<Sample>(R"({"name":"a","count":"1","flags":[],"when":0})"); }, "Expected to decode Int", false},
        {"bad UUID",
         [] { decodeLine<Sample>(R"({"name":"a","flags":[],"when":0,"id":"0f8fad5b-d9cb-469f-a165-70867728950"})"); },
         "invalid UUID string", false},
        {"not JSON", [] { decodeLine<Sample>("{"); }, "not valid JSON", false},
        {"unsigned below zero", [] { decode<std::uint8_t>(JSONValue(-1)); }, "does not fit", false},
        {"unsigned too large", [] { decode<std::uint8_t>(JSONValue(256)); }, "does not fit", false},
        {"infinite integer", [] { decode<int>(JSONValue(std::numeric_limits<double>::infinity())); }, "does not fit", false},
    };
    for (const auto& c : cases) {
        std::string message = failure(c.decode);
        // The case count message must match in full, even inside a list, so it carries no note of
        // its position. The other messages may say more than the part looked for.
        if (c.exact)
            EXPECT_EQ(message, c.expected) << c.what;
        else
            EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
    }
    // The limits themselves are accepted: -2^63 is exact as a double and is the smallest 64-bit
    // integer, and 255 is the largest 8-bit one.
    EXPECT_EQ(decode<std::int64_t>(JSONValue(-9223372036854775808.0)), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(decode<std::uint8_t>(JSONValue(255)), 255);
}

TEST(Coding, ErrorsNameWhereTheyHappened) {
    // The 3 is the second element of the list, so the message must name both index 1 and the key
    // that holds the list.
    std::string message = failure([] { decodeLine<Sample>(R"({"name":"a","flags":[true,3],"when":0})"); });
    EXPECT_NE(message.find("(at index 1)"), std::string::npos) << message;
    EXPECT_NE(message.find("(at \"flags\")"), std::string::npos) << message;
}

TEST(Coding, Base64IsStrict) {
    // Four bytes make eight digits, the last two of them padding; the 255 brings in "/", which the
    // URL-safe alphabet writes differently.
    EXPECT_EQ(encode(Bytes{'h', 'i', 0, 255}).line(), "\"aGkA/w==\"");
    EXPECT_EQ(decode<Bytes>(JSONValue("aGkA/w==")), (Bytes{'h', 'i', 0, 255}));
    EXPECT_EQ(decode<Bytes>(JSONValue("")), Bytes{});
    // Refused are missing, surplus or misplaced padding, a lone digit, line breaks and spaces, and
    // the "-" and "_" of the URL-safe alphabet.
    const char* bad[] = {"aGkA/w=", "aGkA/w", "aGk=A/w=", "aGkA/w===", "a===", "aGkA\n/w==", " aGk", "aGk-", "aG_A", "=AAA"};
    for (const char* text : bad) {
        EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
        // The same texts must also fail through the codec, as a DecodingError and not as an empty
        // value.
        EXPECT_NE(failure([&] { decode<Bytes>(JSONValue(text)); }).find("not valid Base64"), std::string::npos) << text;
    }
    EXPECT_NE(failure([] { decode<Bytes>(JSONValue(1)); }).find("Expected to decode String"), std::string::npos);
}

TEST(Coding, UUIDsAreWrittenUpperCaseAndReadInEitherCase) {
    auto lower = UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    auto upper = UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(encode(*lower).line(), "\"0F8FAD5B-D9CB-469F-A165-70867728950E\"");
    EXPECT_EQ(lower->lowercase(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    // No hyphens, a digit that isn't hexadecimal, an underscore for a hyphen, braces around it,
    // and one digit too many.
    const char* bad[] = {"", "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g",
                         "0f8fad5b-d9cb-469f-a165_70867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                         "0f8fad5b-d9cb-469f-a165-70867728950e0"};
    for (const char* text : bad) EXPECT_FALSE(UUID::parse(text)) << text;
    auto random = UUID::random();
    EXPECT_NE(random, UUID::random());
    // Index 14 opens the third group (8 digits, a hyphen, 4 digits, a hyphen) and holds the
    // version, which is 4 for random UUIDs.
    EXPECT_EQ(random.string()[14], '4');
    EXPECT_EQ(UUID::parse(random.string()), random);
}

TEST(Coding, DatesKeepFractionsOnTheSocketAndDropThemInFiles) {
    // The fraction .75 is exact in binary, so the comparisons below can ask for equal doubles.
    Date date = Date::fromUnix(1700000000.75);  // 2023-11-14T22:13:20.75Z
    EXPECT_EQ(encode(date, socketCoding), JSONValue(date.secondsSinceReference()));
    EXPECT_EQ(decode<Date>(encode(date, socketCoding), socketCoding), date);
    // Goes through text as well, so the number must be printed with enough digits to come back
    // unchanged.
    EXPECT_EQ(decodeLine<Date>(encodeLine(date, socketCoding), socketCoding), date);
    EXPECT_EQ(encode(Date::sinceReference(0), socketCoding), JSONValue(0));

    EXPECT_EQ(encode(date, fileCoding), JSONValue("2023-11-14T22:13:20Z"));
    // Reading back gives the whole second: a date kept in a file isn't equal to the one it was
    // written from if that had a fraction.
    EXPECT_EQ(decode<Date>(encode(date, fileCoding), fileCoding), Date::fromUnix(1700000000));
    EXPECT_EQ(Date::sinceReference(0).iso8601(), "2001-01-01T00:00:00Z");
    // Fractions are dropped downwards, not towards zero: half a second before 1970 falls in the
    // last second of 1969.
    EXPECT_EQ(Date::fromUnix(-0.5).iso8601(), "1969-12-31T23:59:59Z");

    // 23:13:20 at an offset of one hour is 22:13:20 UTC, the same moment as above.
    EXPECT_EQ(decode<Date>(JSONValue("2023-11-14T23:13:20+01:00"), fileCoding), Date::fromUnix(1700000000));
    EXPECT_EQ(decode<Date>(JSONValue("2024-02-29T00:00:00Z"), fileCoding), Date::fromUnix(1709164800));
    // Both time and zone are required, fractions are refused, and days must exist: 29 February
    // fails in 2023 though it passed for 2024 above. Hour 24 and an offset of 25 hours are out of
    // range.
    const char* badDates[] = {"2023-11-14", "2023-11-14T22:13:20", "2023-11-14T22:13:20.5Z", "2023-02-29T00:00:00Z",
                              "2023-04-31T00:00:00Z", "2023-13-01T00:00:00Z", "2023-11-14T24:00:00Z",
                              "2023-11-14T22:13:20+25:00", "2023-11-14 22:13:20Z", "x"};
    for (const char* text : badDates)
        EXPECT_NE(failure([&] { decode<Date>(JSONValue(text), fileCoding); }).find("ISO8601"), std::string::npos)
            << text;
    // The two styles don't mix: a file's date must be text and a socket's a number.
    EXPECT_NE(failure([] { decode<Date>(JSONValue(0), fileCoding); }).find("Expected to decode String"),
              std::string::npos);
    EXPECT_NE(failure([] { decode<Date>(JSONValue("2023-11-14T22:13:20Z"), socketCoding); })
                  .find("Expected to decode Double"),
              std::string::npos);

    // Any double may arrive on the socket; writing it to a file stays within four-digit years.
    EXPECT_EQ(Date::sinceReference(1e300).iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date::sinceReference(-1e300).iso8601(), "0001-01-01T00:00:00Z");
    // NaN is neither below nor above any limit, so it needs a result of its own: the earliest
    // date.
    EXPECT_EQ(Date::sinceReference(std::nan("")).iso8601(), "0001-01-01T00:00:00Z");
}
