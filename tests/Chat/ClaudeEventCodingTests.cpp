/*
 * Pins the JSON form of events, content blocks, permission requests and permission decisions.
 * expectForm takes a value through encodeLine to an exact line and back through decodeLine to an
 * equal value, while failure collects the message of a line that must be refused. Because the
 * comparison is on text, key order, escaped slashes and omitted optionals are all part of the
 * form. The last tests cover what a request derives from its fields and what equality means, on
 * which the round trips depend.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Chat/ClaudeEvent.h"
#include "Chat/ClaudePermissionDecision.h"
#include "ClaudeEventPrinting.h"

using namespace lumbra;

namespace {

using E = ClaudeEvent;
using Block = ClaudeBlock;
using Decision = ClaudePermissionDecision;

// The parse result is dereferenced unchecked, so the text must be valid JSON.
JSONValue json(const char* text) { return *JSONValue::parse(text); }

// Writes `value`, compares with `line`, and reads the line back to an equal value.
template <typename T>
void expectForm(const T& value, const char* line) {
    // Compared as exact text: keys come out in alphabetical order and slashes escaped, so a
    // renamed field or a change to the writer fails here.
    EXPECT_EQ(encodeLine(value), line);
    EXPECT_EQ(decodeLine<T>(line), value) << line;
}

// Gives the message of the DecodingError for a refused line. Another kind of exception escapes and
// fails the test, and a line that decodes gives a marker that matches none of the expected
// messages.
template <typename T>
std::string failure(const char* line) {
    try {
        decodeLine<T>(line);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "(decoded)";
}

// Used for both the written form and id(). Its optional fields are filled, so no key is missing
// from its line.
const ClaudePermissionRequest request{"r1", "Bash", JSONValue::object({{"command", "ls /tmp"}}), "List", "t1"};

}  // namespace

// A case is an object with its name as the only key. A payload without a label, such as the struct
// in Started or the text in Other, sits under _0; labelled values such as the index of a TextDelta
// stand directly under the case.
TEST(ClaudeEventCoding, EveryCaseHasItsForm) {
    expectForm(E{E::Started{{"s", "/p", "m", "plan"}}},
               R"({"started":{"_0":{"cwd":"\/p","model":"m","permissionMode":"plan","sessionID":"s"}}})");
    // Absent optionals leave no key, whereas an empty string is still written, as the TextDelta
    // lines below show with messageID and text.
    expectForm(E{E::Started{{"s", "/p", std::nullopt, std::nullopt}}}, R"({"started":{"_0":{"cwd":"\/p","sessionID":"s"}}})");
    expectForm(E{E::Assistant{"m", {Block{Block::Text{"a"}}, Block{Block::Thinking{"t"}},
                                     Block{Block::ToolUse{"u", "Read", JSONValue::object({{"file_path", "/a/b"}})}}}}},
               R"({"assistant":{"blocks":[{"text":{"_0":"a"}},{"thinking":{"_0":"t"}},{"toolUse":{"id":"u","input":{"file_path":"\/a\/b"},"name":"Read"}}],"messageID":"m"}})");
    expectForm(E{E::Assistant{"", {}}}, R"({"assistant":{"blocks":[],"messageID":""}})");
    expectForm(E{E::TextDelta{std::nullopt, 2, "x"}}, R"({"textDelta":{"index":2,"text":"x"}})");
    expectForm(E{E::TextDelta{"m", -1, ""}}, R"({"textDelta":{"index":-1,"messageID":"m","text":""}})");
    expectForm(E{E::ToolResult{"t", "out", true}}, R"({"toolResult":{"isError":true,"text":"out","toolUseID":"t"}})");
    expectForm(E{E::Permission{request}},
               R"({"permission":{"_0":{"description":"List","input":{"command":"ls \/tmp"},"requestID":"r1","toolName":"Bash","toolUseID":"t1"}}})");
    expectForm(E{E::PermissionWithdrawn{"r1"}}, R"({"permissionWithdrawn":{"requestID":"r1"}})");
    expectForm(E{E::Result{{false, "success", "Done", 1234, "s"}}},
               R"({"result":{"_0":{"durationMS":1234,"isError":false,"sessionID":"s","subtype":"success","text":"Done"}}})");
    expectForm(E{E::Result{{true, "error_during_execution", std::nullopt, std::nullopt, "s"}}},
               R"({"result":{"_0":{"isError":true,"sessionID":"s","subtype":"error_during_execution"}}})");
    expectForm(E{E::Other{"system.compact_boundary"}}, R"({"other":{"_0":"system.compact_boundary"}})");
}

TEST(ClaudeEventCoding, ReadingIsLenientOnlyWhereTheFormAllows) {
    // Null optionals read as absent; keys that name no field or case are ignored.
    EXPECT_EQ(decodeLine<E>(R"({"textDelta":{"index":0,"messageID":null,"text":"x","extra":1}})"),
              (E{E::TextDelta{std::nullopt, 0, "x"}}));
    EXPECT_EQ(decodeLine<E>(R"({"result":{"_0":{"isError":false,"subtype":"","sessionID":"","text":null,"durationMS":null}},"seq":3})"),
              (E{E::Result{{false, "", std::nullopt, std::nullopt, ""}}}));
    // A null tool input stays a null input.
    expectForm(ClaudePermissionRequest{"", "Bash", nullptr, std::nullopt, std::nullopt},
               R"({"input":null,"requestID":"","toolName":"Bash"})");
    expectForm(Block{Block::ToolUse{"u", "n", nullptr}}, R"({"toolUse":{"id":"u","input":null,"name":"n"}})");

    // Exactly one key must name a known case: {} and maybe give none, text beside thinking gives
    // two. The count is what gets reported even where a payload is incomplete too, as result is
    // below, and a bad nested block gives the same message with nothing added.
    const std::string caseCount = "Invalid number of keys found, expected one.";
    EXPECT_EQ(failure<E>("{}"), caseCount);
    EXPECT_EQ(failure<E>(R"({"assistant":{"messageID":"m","blocks":[]},"result":{"_0":{}}})"), caseCount);
    EXPECT_EQ(failure<E>(R"({"assistant":{"messageID":"m","blocks":[{}]}})"), caseCount);
    EXPECT_EQ(failure<Block>(R"({"text":{"_0":"a"},"thinking":{"_0":"b"}})"), caseCount);
    EXPECT_EQ(failure<Decision>(R"({"maybe":{}})"), caseCount);

    // Unlike the event parser, decoding doesn't coerce: an index of 1.5 is refused rather than cut
    // to 1, and 1e19 lies above the signed 64-bit maximum of about 9.22e18. A missing input fails
    // though a null one is accepted, and an optional field of the wrong kind is an error, not an
    // absence.
    const std::pair<const char*, const char*> rejected[] = {
        {R"({"permission":{"_0":{"requestID":"r","toolName":"Bash"}}})", "No value associated with key \"input\""},
        {R"({"textDelta":{"index":1.5,"text":"x"}})", "does not fit"},
        {R"({"textDelta":{"index":1e19,"text":"x"}})", "does not fit"},
        {R"({"textDelta":{"text":"x"}})", "No value associated with key \"index\""},
        {R"({"toolResult":{"toolUseID":"t","text":"x","isError":1}})", "Expected to decode Bool"},
        {R"({"other":"label"})", "Expected to decode Dictionary"},
        {R"({"other":{"_0":null}})", "Expected to decode String"},
        {R"({"started":{"_0":{"sessionID":"s"}}})", "No value associated with key \"cwd\""},
        {R"({"result":{"_0":{"isError":false,"subtype":"","sessionID":"","durationMS":"5"}}})", "Expected to decode Int"},
    };
    for (const auto& [line, message] : rejected)
        EXPECT_NE(failure<E>(line).find(message), std::string::npos) << line << ": " << failure<E>(line);
    // A case key beside keys that name no case decodes.
    EXPECT_EQ(decodeLine<E>(R"({"result":{"_0":{"isError":true,"subtype":"x","sessionID":"s"}},"note":"ignored"})"),
              (E{E::Result{{true, "x", std::nullopt, std::nullopt, "s"}}}));
}

TEST(ClaudeEventCoding, PermissionDecisions) {
    expectForm(Decision::allow(), R"({"allow":{}})");
    expectForm(Decision::allow(JSONValue::object({{"plan", "edited"}})), R"({"allow":{"input":{"plan":"edited"}}})");
    expectForm(Decision::deny("Stopped.", true), R"({"deny":{"interrupt":true,"message":"Stopped."}})");
    expectForm(Decision::deny("", false), R"({"deny":{"interrupt":false,"message":""}})");
    // An allow whose input is null is written with the null and reads back without input:
    // the two are different in memory.
    Decision nullInput = Decision::allow(JSONValue());
    // expectForm doesn't fit here, since the value read back differs from the one written.
    EXPECT_EQ(encodeLine(nullInput), R"({"allow":{"input":null}})");
    EXPECT_EQ(decodeLine<Decision>(encodeLine(nullInput)), Decision::allow());
    EXPECT_NE(nullInput, Decision::allow());
    // interrupt has no default, and the string "true" isn't taken for a Bool.
    EXPECT_NE(failure<Decision>(R"({"deny":{"message":"m"}})").find("\"interrupt\""), std::string::npos);
    EXPECT_NE(failure<Decision>(R"({"deny":{"message":"m","interrupt":"true"}})").find("Expected to decode Bool"),
              std::string::npos);
}

TEST(ClaudeEventCoding, RequestIdentityAndPlan) {
    EXPECT_EQ(request.id(), "r1");
    EXPECT_EQ((ClaudePermissionRequest{"", "Bash", nullptr, std::nullopt, std::nullopt}.id()), "");
    auto plan = [](const char* tool, JSONValue input) {
        return ClaudePermissionRequest{"r", tool, std::move(input), std::nullopt, std::nullopt}.plan();
    };
    // A plan is given only for the exact name ExitPlanMode and an object whose plan is a string.
    // The text is returned untrimmed, and an empty one is still a plan, distinct from nullopt.
    EXPECT_EQ(plan("ExitPlanMode", JSONValue::object({{"plan", "  # Plan\n"}})), "  # Plan\n");
    EXPECT_EQ(plan("ExitPlanMode", JSONValue::object({{"plan", ""}})), "");
    EXPECT_EQ(plan("Bash", JSONValue::object({{"plan", "x"}})), std::nullopt);
    EXPECT_EQ(plan("exitplanmode", JSONValue::object({{"plan", "x"}})), std::nullopt);
    EXPECT_EQ(plan("ExitPlanMode", JSONValue::object({{"plan", 1}})), std::nullopt);
    EXPECT_EQ(plan("ExitPlanMode", "plan"), std::nullopt);
    EXPECT_EQ(plan("ExitPlanMode", JSONValue::Object{}), std::nullopt);
}

TEST(ClaudeEventCoding, EqualityIsMemberWise) {
    Block a{Block::Text{"a"}}, b{Block::Thinking{"a"}};
    EXPECT_NE(a, b);  // same payload, other case
    EXPECT_NE((E{E::Assistant{"m", {a, b}}}), (E{E::Assistant{"m", {b, a}}}));
    EXPECT_EQ((E{E::Assistant{"m", {a, b}}}), (E{E::Assistant{"m", {a, b}}}));
    // An absent message ID isn't equal to an empty one, just as the written form keeps a missing
    // key apart from an empty string.
    EXPECT_NE((E{E::TextDelta{std::nullopt, 0, "x"}}), (E{E::TextDelta{"", 0, "x"}}));
    // Tool inputs compare as JSON values: member order plays no part, 0 equals -0.
    EXPECT_EQ((Block{Block::ToolUse{"u", "n", json(R"({"a":0,"b":1})")}}),
              (Block{Block::ToolUse{"u", "n", json(R"({"b":1,"a":-0.0})")}}));
}
