#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Chat/ClaudeEvent.h"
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

// What must hold for any input: no crash (the sanitizers watch), a parsed value writes
// a line that reads back equal with an equal hash, and an event survives its JSON form.
void check(std::string_view line) {
    if (auto value = JSONValue::parse(line)) {
        std::string written = value->line();
        ASSERT_EQ(written.find('\n'), std::string::npos);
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
    for (const auto& line : fixtureLines()) check(line);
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
