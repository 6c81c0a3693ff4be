#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Chat/ClaudeEvent.h"
#include "Chat/ClaudeStreamEventParser.h"
#include "ClaudeEventPrinting.h"
#include "Support/JSONWriter.h"
#include "common/FuzzCorpus.h"
#include "common/Mutator.h"
#include "common/TestSupport.h"

using namespace lumbra;

namespace {

std::vector<std::string> fixtureLines() {
    std::ifstream in(test::fixturePath("claude-stream.jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What must hold for any input: no crash (the sanitizers watch), the quick reading of
// stream events agrees with the generic reading, a parsed value writes a line that reads
// back equal with an equal hash (and the straight writer writes that very line), and an
// event survives its JSON form.
void check(std::string_view line) {
    ASSERT_EQ(ClaudeEvent::parse(line), ClaudeEvent::parseGeneric(line));
    if (auto value = JSONValue::parse(line)) {
        std::string written = value->line();
        ASSERT_EQ(written.find('\n'), std::string::npos);
        for (bool escapeSlashes : {false, true}) {
            JSONWriter writer(escapeSlashes);
            writer.value(*value);
            ASSERT_EQ(writer.take(), value->compact(escapeSlashes));
        }
        auto back = JSONValue::parse(written);
        ASSERT_TRUE(back) << written;
        ASSERT_EQ(*back, *value) << written;
        ASSERT_EQ(back->hash(), value->hash()) << written;
    }
    if (auto event = ClaudeEvent::parse(line)) {
        std::string encoded = encodeLine(*event);
        ASSERT_EQ(decodeLine<ClaudeEvent>(encoded), *event) << encoded;
    }
}

}  // namespace

TEST(ParserFuzz, FixtureLinesSurviveTheirJSONForm) {
    std::size_t streamEvents = 0, decided = 0;
    for (const auto& line : fixtureLines()) {
        check(line);
        if (line.find(R"("type":"stream_event")") != std::string::npos) ++streamEvents;
        if (ClaudeStreamEventParser::tryParse(line)) ++decided;
    }
    // The agreement above is worth something only where the quick reading decided.
    EXPECT_GT(streamEvents, 0u);
    EXPECT_EQ(decided, streamEvents);
}

// The inputs that libFuzzer kept for their coverage (tools/parser-fuzzer).
TEST(ParserFuzz, StoredCorpus) {
    auto inputs = test::storedFuzzCorpus();
    EXPECT_GT(inputs.size(), 1000u);
    for (const auto& input : inputs) {
        check(input);
        if (HasFatalFailure()) {
            ADD_FAILURE() << testing::PrintToString(input);
            return;
        }
    }
}

TEST(ParserFuzz, RandomBytesMutationsAndTruncations) {
    auto lines = fixtureLines();
    ASSERT_FALSE(lines.empty());
    test::Mutator mutator(20260101);
    for (int round = 0; round < 8000; ++round) {
        std::string input = round % 10 == 0 ? mutator.randomBytes() : mutator.mutate(lines[mutator.below(lines.size())]);
        check(input);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "round " << round << " input: " << testing::PrintToString(input);
            return;
        }
    }
    // Every prefix of every fixture line.
    for (const auto& line : lines)
        for (std::size_t n = 0; n < line.size(); n += 7) check(std::string_view(line).substr(0, n));
}
