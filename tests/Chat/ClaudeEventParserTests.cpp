/*
 * Checks how one line of a JSON stream becomes an event, or nothing. Most tests hand a table of
 * lines and expected events to expectCases, which parses each line alone and again as a slice of a
 * longer text; the last one runs a fixture file against a list in the same order. One rule runs
 * through the tables: an object with a string type other than control_response gives an event.
 * Missing or wrongly typed fields fall back to defaults, and a type or shape without a case of its
 * own becomes Other with a label.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Chat/ClaudeEvent.h"
#include "ClaudeEventPrinting.h"
#include "common/TestSupport.h"

using namespace lumbra;

namespace {

using E = ClaudeEvent;
using Block = ClaudeBlock;

// Takes valid JSON only, since the parse result is dereferenced unchecked.
JSONValue json(const char* text) { return *JSONValue::parse(text); }

// The label is the line's type, joined by a dot to its subtype where the parser uses one.
E other(std::string label) { return {E::Other{std::move(label)}}; }
// Text deltas are expected without a message ID, so the helper fixes it to nullopt and takes only
// index and text.
E delta(std::int64_t index, std::string text) { return {E::TextDelta{std::nullopt, index, std::move(text)}}; }
E toolResult(std::string id, std::string text, bool isError) {
    return {E::ToolResult{std::move(id), std::move(text), isError}};
}
E result(bool isError, std::string subtype, std::optional<std::string> text, std::optional<std::int64_t> duration,
         std::string session) {
    return {E::Result{{isError, std::move(subtype), std::move(text), duration, std::move(session)}}};
}
E permission(std::string id, std::string tool, JSONValue input, std::optional<std::string> description,
             std::optional<std::string> toolUseID) {
    return {E::Permission{{std::move(id), std::move(tool), std::move(input), std::move(description), std::move(toolUseID)}}};
}

struct Case {
    const char* what;
    const char* line;
    // nullopt means that parse gives no event, which differs from an Other event for a line that
    // has a type but no case.
    std::optional<ClaudeEvent> expected;
};

// Uses EXPECT, so one failing row doesn't hide the rows after it.
void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto event = ClaudeEvent::parse(c.line);
        EXPECT_EQ(event, c.expected) << c.what << "\n  line: " << c.line;
        // A slice of a larger text gives the same event.
        std::string padded = std::string("\n") + c.line + "\n{";
        // The padding adds three characters, one before and two after, so substr(1, size - 3) is
        // the line itself: "42" makes a text of 5 and a slice of 2. A parser that read past the
        // end of its view would meet the newline and the brace. The comparison is with the first
        // result, so a failure here points at the slicing and not at the expected event.
        EXPECT_EQ(ClaudeEvent::parse(std::string_view(padded).substr(1, padded.size() - 3)), event) << c.what;
    }
}

}  // namespace

// Nothing comes back for text that isn't a complete JSON object, for an object whose type is
// missing or not a string, and for a control_response whatever it holds. The result doesn't tell
// these apart.
TEST(ClaudeEventParser, LinesThatGiveNoEvent) {
    expectCases({
        {"not JSON", "hello", std::nullopt},
        {"empty line", "", std::nullopt},
        {"cut short", R"({"type":"assistant","message":{"id":"m")", std::nullopt},
        {"array", R"([{"type":"assistant"}])", std::nullopt},
        {"string", R"("assistant")", std::nullopt},
        {"number", "42", std::nullopt},
        {"boolean", "true", std::nullopt},
        {"null", "null", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"no type", R"({"subtype":"init"})", std::nullopt},
        {"numeric type", R"({"type":1})", std::nullopt},
        {"null type", R"({"type":null})", std::nullopt},
        {"control response", R"({"type":"control_response","response":{"subtype":"success","request_id":"r"}})",
         std::nullopt},
        {"bare control response", R"({"type":"control_response"})", std::nullopt},
    });
}

// Only the exact subtype init gives Started. There a missing or wrongly typed session_id or cwd
// becomes an empty string, while model and permissionMode become nullopt. Other system lines carry
// the subtype in the label after a dot, and a subtype that isn't a string drops the dot as well.
TEST(ClaudeEventParser, SystemLines) {
    expectCases({
        {"init", R"({"type":"system","subtype":"init","session_id":"s","cwd":"/p","model":"m","permissionMode":"plan","tools":[]})",
         E{E::Started{{"s", "/p", "m", "plan"}}}},
        {"init alone", R"({"type":"system","subtype":"init"})", E{E::Started{{"", "", std::nullopt, std::nullopt}}}},
        {"init with wrong kinds", R"({"type":"system","subtype":"init","session_id":5,"cwd":null,"model":1,"permissionMode":false})",
         E{E::Started{{"", "", std::nullopt, std::nullopt}}}},
        {"other subtype", R"({"type":"system","subtype":"compact_boundary"})", other("system.compact_boundary")},
        {"no subtype", R"({"type":"system"})", other("system")},
        {"numeric subtype", R"({"type":"system","subtype":3})", other("system")},
        {"subtype of other case", R"({"type":"system","subtype":"Init"})", other("system.Init")},
    });
}

// Only text, thinking and tool_use elements become blocks. The rest is dropped and the order kept,
// so a block's position can differ from its position in content. A known type stays even when its
// value is unusable: a text of 7 gives an empty Text, and a thinking element is read from its
// thinking key alone. A tool input is passed on as whatever JSON it is, or null when absent.
// Without a usable message the event still comes, with an empty ID and no blocks.
TEST(ClaudeEventParser, AssistantLines) {
    expectCases({
        {"text", R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"Hi"}]}})",
         E{E::Assistant{"m1", {Block{Block::Text{"Hi"}}}}}},
        {"mixed content, gaps closed",
         R"({"type":"assistant","message":{"id":"m2","content":[{"type":"text","text":"a"},{"type":"image","source":{}},{"type":"tool_use","id":"t","name":"Bash"},{"type":"thinking","thinking":"hm","text":"no"}]}})",
         E{E::Assistant{"m2",
                        {Block{Block::Text{"a"}}, Block{Block::ToolUse{"t", "Bash", nullptr}},
                         Block{Block::Thinking{"hm"}}}}}},
        {"tool use input of any kind",
         R"({"type":"assistant","message":{"id":"m","content":[{"type":"tool_use","id":1,"name":null,"input":[1,{"a":"b"}]},{"type":"tool_use","input":"x"}]}})",
         E{E::Assistant{"m", {Block{Block::ToolUse{"", "", json(R"([1,{"a":"b"}])")}}, Block{Block::ToolUse{"", "", "x"}}}}}},
        {"odd elements skipped",
         R"({"type":"assistant","message":{"id":"m","content":[1,"text",null,[],{"text":"x"},{"type":5,"text":"x"},{"type":"text","text":7},{"type":"thinking","text":"t"}]}})",
         E{E::Assistant{"m", {Block{Block::Text{""}}, Block{Block::Thinking{""}}}}}},
        {"no message", R"({"type":"assistant"})", E{E::Assistant{"", {}}}},
        {"message not an object", R"({"type":"assistant","message":"m"})", E{E::Assistant{"", {}}}},
        {"content not an array", R"({"type":"assistant","message":{"id":"m","content":"text"}})", E{E::Assistant{"m", {}}}},
    });
}

// The first tool_result wins, so a second one in the same line is lost; a line without one is
// Other with the label user, its text left out. Only the JSON value true sets the error flag, not
// 1 or the string "true". Null or an object as content gives an empty text, not a missing event.
TEST(ClaudeEventParser, UserLines) {
    expectCases({
        {"string result",
         R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"out\nput","is_error":false}]}})",
         toolResult("t1", "out\nput", false)},
        {"array result",
         R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","is_error":true,"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}]}})",
         toolResult("t2", "a\nb", true)},
        {"first result only",
         R"({"type":"user","message":{"content":[{"type":"text","text":"x"},{"type":"tool_result","tool_use_id":"a","content":"1"},{"type":"tool_result","tool_use_id":"b","content":"2"}]}})",
         toolResult("a", "1", false)},
        {"error flag as text", R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":"true"}]}})",
         toolResult("", "", false)},
        {"error flag as number", R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":1}]}})",
         toolResult("", "", false)},
        {"null content", R"({"type":"user","message":{"content":[{"type":"tool_result","content":null}]}})",
         toolResult("", "", false)},
        {"object content", R"({"type":"user","message":{"content":[{"type":"tool_result","content":{"text":"x"}}]}})",
         toolResult("", "", false)},
        {"text content", R"({"type":"user","message":{"role":"user","content":"Please go on"}})", other("user")},
        {"text elements only", R"({"type":"user","message":{"content":[{"type":"text","text":"x"}]}})", other("user")},
        {"result type not a string", R"({"type":"user","message":{"content":[{"type":["tool_result"]}]}})", other("user")},
        {"no message", R"({"type":"user"})", other("user")},
    });
}

// A TextDelta needs both content_block_delta and text_delta; other shapes are labelled
// stream_event, without the inner type. The index is cut toward zero, 2.9 to 2 and -1.5 to -1. A
// missing, textual or out-of-range index such as 1e30 gives 0, so a 0 doesn't prove that the line
// had one.
TEST(ClaudeEventParser, StreamEvents) {
    expectCases({
        {"text delta", R"({"type":"stream_event","event":{"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Hel"}}})",
         delta(1, "Hel")},
        {"no index", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"x"}}})",
         delta(0, "x")},
        {"fractional index", R"({"type":"stream_event","event":{"type":"content_block_delta","index":2.9,"delta":{"type":"text_delta","text":"x"}}})",
         delta(2, "x")},
        {"negative fraction", R"({"type":"stream_event","event":{"type":"content_block_delta","index":-1.5,"delta":{"type":"text_delta","text":"x"}}})",
         delta(-1, "x")},
        {"index as text", R"({"type":"stream_event","event":{"type":"content_block_delta","index":"3","delta":{"type":"text_delta","text":"x"}}})",
         delta(0, "x")},
        {"index out of range", R"({"type":"stream_event","event":{"type":"content_block_delta","index":1e30,"delta":{"type":"text_delta"}}})",
         delta(0, "")},
        {"no text", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}}})",
         delta(0, "")},
        {"thinking delta", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"x"}}})",
         other("stream_event")},
        {"json delta", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{"}}})",
         other("stream_event")},
        {"block start", R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"delta":{"type":"text_delta","text":"x"}}})",
         other("stream_event")},
        {"no event", R"({"type":"stream_event"})", other("stream_event")},
        {"event not an object", R"({"type":"stream_event","event":"content_block_delta"})", other("stream_event")},
        {"delta not an object", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":"text_delta"}})",
         other("stream_event")},
    });
}

// The request ID is read from the line itself; one inside the inner request is ignored and the ID
// stays empty. Requests other than can_use_tool keep the dot in their label even without a
// subtype, whereas a system line drops it. A cancel without an ID still gives a withdrawal.
TEST(ClaudeEventParser, ControlRequests) {
    expectCases({
        {"can use tool",
         R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"},"description":"List","tool_use_id":"t1","permission_suggestions":[]}})",
         permission("r1", "Bash", json(R"({"command":"ls"})"), "List", "t1")},
        {"id only on the line",
         R"({"type":"control_request","request":{"subtype":"can_use_tool","request_id":"inner","tool_name":"Read"}})",
         permission("", "Read", nullptr, std::nullopt, std::nullopt)},
        {"other subtype", R"({"type":"control_request","request_id":"r","request":{"subtype":"hook_callback"}})",
         other("control_request.hook_callback")},
        {"no request", R"({"type":"control_request","request_id":"r"})", other("control_request.")},
        {"request not an object", R"({"type":"control_request","request":"can_use_tool"})", other("control_request.")},
        {"numeric subtype", R"({"type":"control_request","request":{"subtype":1}})", other("control_request.")},
        {"cancel", R"({"type":"control_cancel_request","request_id":"r1"})", E{E::PermissionWithdrawn{"r1"}}},
        {"cancel without id", R"({"type":"control_cancel_request"})", E{E::PermissionWithdrawn{""}}},
    });
}

// The text of a result is chosen in order: a string result first, then, only when is_error is
// true, the non-empty strings of errors joined by newlines, else nullopt. A duration is cut to a
// whole number, 1234.9 to 1234, but an unusable one is nullopt, unlike the index of a delta, which
// falls back to 0. An unknown type serves as the label even when empty, so an empty type with
// subtype x gives ".x".
TEST(ClaudeEventParser, ResultsAndOtherLines) {
    expectCases({
        {"success",
         R"({"type":"result","subtype":"success","is_error":false,"duration_ms":1234,"result":"Done","session_id":"s","num_turns":2})",
         result(false, "success", "Done", 1234, "s")},
        {"type only", R"({"type":"result"})", result(false, "", std::nullopt, std::nullopt, "")},
        {"fractional duration", R"({"type":"result","duration_ms":1234.9})", result(false, "", std::nullopt, 1234, "")},
        {"duration as text", R"({"type":"result","duration_ms":"1234"})", result(false, "", std::nullopt, std::nullopt, "")},
        {"huge duration", R"({"type":"result","duration_ms":1e300})", result(false, "", std::nullopt, std::nullopt, "")},
        {"numeric result text", R"({"type":"result","result":3,"is_error":true,"subtype":"error_max_turns"})",
         result(true, "error_max_turns", std::nullopt, std::nullopt, "")},
        // A failed turn without a result text carries Claude Code's own errors, one a line.
        {"resume that found nothing",
         R"({"type":"result","subtype":"error_during_execution","is_error":true,"session_id":"s","errors":["No conversation found with session ID: s"]})",
         result(true, "error_during_execution", "No conversation found with session ID: s", std::nullopt, "s")},
        {"several errors, odd ones left out",
         R"({"type":"result","is_error":true,"errors":["a",3,"",null,"b"]})", result(true, "", "a\nb", std::nullopt, "")},
        {"result text wins over errors", R"({"type":"result","is_error":true,"result":"r","errors":["e"]})",
         result(true, "", "r", std::nullopt, "")},
        {"errors of a success", R"({"type":"result","is_error":false,"errors":["e"]})",
         result(false, "", std::nullopt, std::nullopt, "")},
        {"no usable errors", R"({"type":"result","is_error":true,"errors":[1,""]})",
         result(true, "", std::nullopt, std::nullopt, "")},
        {"errors not a list", R"({"type":"result","is_error":true,"errors":"e"})",
         result(true, "", std::nullopt, std::nullopt, "")},
        {"unknown type", R"({"type":"rate_limit"})", other("rate_limit")},
        {"unknown type with subtype", R"({"type":"hook","subtype":"started"})", other("hook.started")},
        {"empty type", R"({"type":""})", other("")},
        {"empty type with subtype", R"({"type":"","subtype":"x"})", other(".x")},
        {"letter case counts", R"({"type":"Assistant"})", other("Assistant")},
    });
}

// A string comes back as it is, trailing newline included. In an array, an element counts if it
// has a string under text, whatever its type, so b is taken without one while 1 and the bare
// string c are passed over. Parts are joined by newlines and an empty part still counts: a, b,
// empty and d give a blank line before d, where the errors of a result would drop the empty one.
// Other kinds of value give an empty string.
TEST(ClaudeEventParser, ToolResultText) {
    struct TextCase {
        const char* content;
        const char* text;
    };
    const TextCase cases[] = {
        {R"("as is\n")", "as is\n"},
        {R"([{"type":"text","text":"a"},{"type":"image"},{"text":"b"},{"text":""},{"text":1},"c",{"type":"text","text":"d"}])",
         "a\nb\n\nd"},
        {"[]", ""},
        {"[1,2]", ""},
        {"null", ""},
        {"42", ""},
        {"true", ""},
        {R"({"text":"x"})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ClaudeEvent::toolResultText(json(c.content)), c.text) << c.content;
}

TEST(ClaudeEventParser, FixtureStreamParsesToTheExpectedEvents) {
    const std::string session = "5b1f3c2e-8d4a-4e6b-9c1d-2a7f0e9b3c48";
    // The same input is expected in the tool use block and in the permission request after it,
    // which share a tool use ID.
    const JSONValue grep = json(R"({"command":"grep -n total src/cart.ts","description":"Find the total computation"})");
    // Serves twice: in the input of the last expected request and as the result of plan() at the
    // end.
    const std::string plan = "## Fix the cart total\n\n1. Start the sum at 0.\n2. Add a test for the empty cart.";
    // One entry per line, in file order, with nullopt for a line that gives no event, because the
    // comparison goes by index. A line added to or taken from the fixture needs the same change
    // here.
    const std::vector<std::optional<ClaudeEvent>> expected = {
        E{E::Started{{session, "/home/ana/code/shop", "claude-sonnet-4-5-20250929", "default"}}},
        other("stream_event"),
        other("stream_event"),
        other("stream_event"),
        E{E::Assistant{"msg_01HxYk3vQ8nW2pZr7TtLm4aB",
                       {Block{Block::Thinking{"The user wants the cart total fixed. Let me look at how totals are computed."}}}}},
        other("stream_event"),
        other("stream_event"),
        delta(1, "I'll look at "),
        delta(1, "`src/cart.ts` — the “total” is off by one.\n"),
        E{E::Assistant{"msg_01HxYk3vQ8nW2pZr7TtLm4aB", {Block{Block::Text{"I'll look at `src/cart.ts` — the “total” is off by one.\n"}}}}},
        other("stream_event"),
        other("stream_event"),
        E{E::Assistant{"msg_01HxYk3vQ8nW2pZr7TtLm4aB", {Block{Block::ToolUse{"toolu_01Abc9xQ2rT5", "Bash", grep}}}}},
        other("stream_event"),
        other("stream_event"),
        permission("3c1e8f0a-2b4d-4f6a-8c9e-1d3f5a7b9c0e", "Bash", grep, std::nullopt, "toolu_01Abc9xQ2rT5"),
        toolResult("toolu_01Abc9xQ2rT5",
                   "12:  const total = items.reduce((sum, item) => sum + item.price, 1);\n31:  return total;", false),
        E{E::Assistant{"msg_01Qm7Ns2Kp4Vw9Xy3Zb6Cd8E",
                       {Block{Block::ToolUse{"toolu_01Read7Lk3Jh", "Read",
                                             json(R"({"file_path":"/home/ana/code/shop/src/cart.ts"})")}}}}},
        toolResult("toolu_01Read7Lk3Jh",
                   "     1\texport function total(items: Item[]) {\n     2\t  return items.reduce((sum, item) => sum + "
                   "item.price, 1);",
                   false),
        permission("9d2f0a1b-3c5e-4a7b-9d0f-2e4a6b8c0d1f", "Edit",
                   json(R"j({"file_path":"/home/ana/code/shop/src/cart.ts","old_string":"sum + item.price, 1)","new_string":"sum + item.price, 0)"})j"),
                   std::nullopt, "toolu_01Edit2Mn5Pq"),
        E{E::PermissionWithdrawn{"9d2f0a1b-3c5e-4a7b-9d0f-2e4a6b8c0d1f"}},
        std::nullopt,
        toolResult("toolu_01Edit2Mn5Pq", "The user doesn't want to proceed with this tool use. The tool use was rejected.",
                   true),
        result(false, "success", "The total started at 1 instead of 0; the edit was stopped before it was made.", 18342,
               session),
        result(true, "error_during_execution", "No conversation found with session ID: " + session, 2051, session),
        other("user"),
        other("system.compact_boundary"),
        permission("ae3b1c2d-4e6f-4a8b-8c1d-3f5b7c9d1e2a", "ExitPlanMode", JSONValue::object({{"plan", plan}}),
                   std::nullopt, "toolu_01Plan8Rs6Tu"),
    };

    std::ifstream in(test::fixturePath("claude-stream.jsonl"));
    // Stops here, because an unopened stream would read as no lines and show up only as a size
    // mismatch.
    ASSERT_TRUE(in) << "missing fixture";
    std::vector<std::optional<ClaudeEvent>> events;
    // getline takes off the newline, so parse sees the bare line. A blank line would still count
    // and add a nullopt.
    for (std::string line; std::getline(in, line);) events.push_back(ClaudeEvent::parse(line));
    // ASSERT rather than EXPECT: the loop indexes both vectors with the same i, and back() needs a
    // non-empty one.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], expected[i]) << "line " << i + 1;
    // Depends on the ExitPlanMode request being the last line of the fixture, so new lines belong
    // before it.
    EXPECT_EQ(events.back()->as<E::Permission>()->request.plan(), plan);
}
