/*
 * Holds the quick reading of streamed agent lines against the generic JSON decoding, which serves
 * as the reference. The contract is one-sided: an event from tryParse must equal the generic one,
 * while an empty result only leaves the line to the generic decoding. Encoded and handwritten
 * lines fix what must be taken and what must be left. Mutations of the encoded lines and a stored
 * corpus then search for disagreement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/AgentEvent.h"
#include "Agent/AgentUpdateLineParser.h"
#include "common/FuzzCorpus.h"
#include "common/Mutator.h"
#include "common/TestSupport.h"

using namespace lumbra;

namespace {

const std::string chatID = "9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e";

// Wraps the event as an op inside an Update for chatID, which encodes to the nested update, op and
// event objects spelled out in the literals below.
AgentEvent update(ClaudeEvent event) { return {AgentEvent::Update{chatID, {ChatOp{ChatOp::Event{std::move(event)}}}}}; }

// The event the generic decoding gives, or nothing where it refuses the line.
std::optional<AgentEvent> generic(std::string_view line) {
    // Refusal comes in two forms: text that does not parse gives an empty value, and JSON of the
    // wrong shape throws DecodingError. Both become nullopt.
    auto json = JSONValue::parse(line);
    if (!json) return std::nullopt;
    try {
        return decode<AgentEvent>(*json);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Whatever the quick reading decides, the generic decoding decides alike.
void expectAgreement(std::string_view line) {
    // A line the quick reading leaves passes unchecked, so tests that need a line to be taken must
    // demand it themselves.
    if (auto quick = AgentUpdateLineParser::tryParse(line)) {
        auto expected = generic(line);
        // A fatal failure returns from this function only, so callers wrap the call in a
        // NO_FATAL_FAILURE check to notice it.
        ASSERT_TRUE(expected) << line;
        ASSERT_EQ(encodeLine(*quick), encodeLine(*expected)) << line;
        ASSERT_EQ(*quick, *expected) << line;
    }
}

std::vector<std::string> streamingLines() {
    std::vector<std::string> lines;
    // Covers a missing and a present message ID, a zero, a positive and a negative index, empty
    // text, characters JSON has to escape, multibyte UTF-8 and one event that is no text delta.
    for (const auto& event : std::vector<ClaudeEvent>{
             {ClaudeEvent::TextDelta{std::nullopt, 0, "Hel"}},
             {ClaudeEvent::TextDelta{"msg_01", 3, "“quoted” \"text\"\n\t\\ 😀 /"}},
             {ClaudeEvent::TextDelta{std::nullopt, -7, ""}},
             {ClaudeEvent::Other{"stream_event"}},
         })
        lines.push_back(encodeLine(update(event)));
    return lines;
}

}  // namespace

TEST(AgentUpdateLineParser, ReadsTheStreamingLinesTheAgentWrites) {
    for (const auto& line : streamingLines()) {
        auto quick = AgentUpdateLineParser::tryParse(line);
        ASSERT_TRUE(quick) << line;
        EXPECT_EQ(quick, generic(line)) << line;
        // A client's decoding takes the quick reading.
        EXPECT_EQ(decodeLine<AgentEvent>(line), *quick);
    }
    struct Case {
        const char* what;
        std::string line;
        AgentEvent expected;
    };
    const std::string head = R"({"update":{"chatID":")" + chatID + R"(","update":{"op":{"_0":{"event":{"_0":)";
    const std::vector<Case> cases = {
        {"members in another order",
         R"({"update":{"update":{"op":{"_0":{"event":{"_0":{"textDelta":{"text":"a","index":1}}}}}},"chatID":")" + chatID + R"("}})",
         update({ClaudeEvent::TextDelta{std::nullopt, 1, "a"}})},
        {"a null message id", head + R"({"textDelta":{"index":0,"messageID":null,"text":"a"}}}}}}}})",
         update({ClaudeEvent::TextDelta{std::nullopt, 0, "a"}})},
        {"white space and escapes", " { \"update\" : {\"chatID\":\"" + chatID +
                                        R"(", "update":{"op":{"_0":{"event":{"_0":{"textDelta":{"index":2E0,"text":"\u00e9\ud83d\ude00"}}}}}}} } )",
         update({ClaudeEvent::TextDelta{std::nullopt, 2, "é😀"}})},
    };
    for (const auto& c : cases) {
        // Both readings are held against a handwritten event, so a mistake they share would show
        // as well.
        auto quick = AgentUpdateLineParser::tryParse(c.line);
        EXPECT_EQ(quick, c.expected) << c.what;
        EXPECT_EQ(generic(c.line), c.expected) << c.what;
    }
}

TEST(AgentUpdateLineParser, LeavesEveryOtherLineToTheGenericDecoding) {
    const std::string head = R"({"update":{"chatID":")" + chatID + R"(","update":{"op":{"_0":{"event":{"_0":)";
    // Closes the six objects that head leaves open.
    const std::string tail = "}}}}}}";
    // Has the shape of the accepted lines, so in the cases built on it the missing brace, the
    // added zero byte or the leading byte order mark is the only difference.
    const std::string valid = head + R"({"textDelta":{"index":0,"text":"a"}})" + tail;
    const std::vector<std::string> lines = {
        // Other events, ops, updates.
        encodeLine(update({ClaudeEvent::ToolResult{"t", "out", false}})),
        encodeLine(AgentEvent{AgentEvent::Update{chatID, {ChatOp{ChatOp::User{"hi"}}}}}),
        encodeLine(AgentEvent{AgentEvent::Update{chatID, {ChatState{}}}}),
        encodeLine(AgentEvent{AgentEvent::Status{chatID, ChatStatus::working, Chat{}}}),
        // What the generic decoding refuses.
        head + R"({"textDelta":{"index":0.5,"text":"a"}})" + tail,
        head + R"({"textDelta":{"index":1e19,"text":"a"}})" + tail,
        head + R"({"textDelta":{"index":"0","text":"a"}})" + tail,
        head + R"({"textDelta":{"text":"a"}})" + tail,
        head + R"({"textDelta":{"index":0}})" + tail,
        head + R"({"textDelta":{"index":0,"text":null}})" + tail,
        head + R"({"textDelta":{"index":0,"messageID":5,"text":"a"}})" + tail,
        head + R"({"textDelta":{"index":0,"text":"a"},"other":{"_0":"x"}})" + tail,
        head + R"({"other":{"_0":7}})" + tail,
        head + R"({"textDelta":[]})" + tail,
        R"({"update":{"chatID":null,"update":{"op":{"_0":{"event":{"_0":{"other":{"_0":"x"}}}}}}}})",
        R"({"update":{"update":{"op":{"_0":{"event":{"_0":{"other":{"_0":"x"}}}}}}}})",
        R"({"update":{"chatID":"c","update":{"op":{"_0":{"event":{"_0":{"other":{"_0":"x"}}}}}}},"status":{}})",
        // What it reads differently from the quick reading's strict shape: left to it.
        head + R"({"textDelta":{"index":0,"text":"a","extra":1}})" + tail,
        R"({"update":{"chatID":"a","chatID":"b","update":{"op":{"_0":{"event":{"_0":{"other":{"_0":"x"}}}}}}}})",
        R"({"update":{"chatID":"c","update":{"op":{"_0":{"event":{"_0":{"other":{"_0":"x"}}}}}}}})" + std::string(" x"),
        valid.substr(0, valid.size() - 1),
        valid + std::string("\0", 1),
        "\xEF\xBB\xBF" + valid,
        head + R"({"textDelta":{"index":0,"text":"\ud800"}})" + tail,
        head + "{\"textDelta\":{\"index\":0,\"text\":\"a\tb\"}}" + tail,  // a raw tab
    };
    for (const auto& line : lines) {
        // If a line is taken after all, this check fails and the next one tells whether the
        // reading at least matches the generic one.
        EXPECT_FALSE(AgentUpdateLineParser::tryParse(line)) << line;
        EXPECT_NO_FATAL_FAILURE(expectAgreement(line));
    }
}

// The quick reading against the generic decoding on mutations of the lines the agent
// writes and on the stored fuzz corpus.
TEST(AgentUpdateLineParser, AgreesWithTheGenericDecoding) {
    auto lines = streamingLines();
    test::Mutator mutator(20261102);
    // Counts the inputs the quick reading took. Without it the loop would pass even if tryParse
    // refused everything, since expectAgreement then compares nothing.
    std::size_t decided = 0;
    for (int round = 0; round < 20000; ++round) {
        // Each round starts from an unmutated line, so damage does not pile up from round to
        // round.
        std::string input = mutator.mutate(lines[mutator.below(lines.size())]);
        ASSERT_NO_FATAL_FAILURE(expectAgreement(input)) << testing::PrintToString(input);
        if (AgentUpdateLineParser::tryParse(input)) ++decided;
    }
    // Some mutations keep a line valid (a changed letter inside a text, say).
    EXPECT_GT(decided, 100u);
    // No number of taken lines is demanded of the corpus; its inputs may all be refused.
    for (const auto& input : test::storedFuzzCorpus())
        ASSERT_NO_FATAL_FAILURE(expectAgreement(input)) << testing::PrintToString(input);
}
