/*
 * Holds a quick reader of stream event lines to the answers of the full JSON reader. Each table
 * row is one line of input that goes through tryParse, parse and parseGeneric, and says whether
 * tryParse should return a value at all. The first table has lines the quick reading takes, the
 * second lines it must hand back, and the third is built from surrogate cases shared with other
 * tests. The last test calls parse on several threads at once, where state shared between them
 * would mix up the texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Chat/ClaudeEvent.h"
#include "Chat/ClaudeStreamEventParser.h"
#include "ClaudeEventPrinting.h"
#include "Support/OnDemandJSON.h"
#include "common/SurrogateEscapes.h"

using namespace lumbra;

namespace {

using E = ClaudeEvent;

// The first member is nullopt in every text delta expected here, also for the line whose
// parent_tool_use_id is null.
E delta(std::int64_t index, std::string text) { return {E::TextDelta{std::nullopt, index, std::move(text)}}; }
// What a stream_event line reads as when no text delta can be found in it: only the type name is
// kept.
const E streamEvent{E::Other{"stream_event"}};

// All three arguments are pasted in as raw JSON, so a string must bring its own quotes: "x" with
// them is a text, while 2.9 or [1 2] go in as they stand. The tail lands after the event object
// has closed, among the outer object's members, so it has to start with a comma.
std::string deltaLine(const std::string& index, const std::string& text, const std::string& tail = "") {
    return R"({"type":"stream_event","event":{"type":"content_block_delta","index":)" + index +
           R"(,"delta":{"type":"text_delta","text":)" + text + "}}" + tail + "}";
}

// One line of input with its expected readings. The expected event is stated besides the
// comparison with the generic reading, because two readings that were wrong in the same way would
// still agree.
struct Case {
    const char* what;
    std::string line;
    bool decided;                       // the quick reading decides the line itself
    // A nullopt here is a claim too: the line must give no event.
    std::optional<ClaudeEvent> expected;  // checked unless `generic` says to follow the generic reading
    bool generic = false;
};

// Every line gives the same event through ClaudeEvent::parse as through the generic
// reading; the quick reading decides exactly the lines it should.
void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto quick = ClaudeStreamEventParser::tryParse(c.line);
        // Only this check notices a quick reading that declines too much: parse would still give
        // the right event by the generic reading, just more slowly.
        EXPECT_EQ(quick.has_value(), c.decided) << c.what << "\n  line: " << c.line;
        auto event = ClaudeEvent::parse(c.line);
        EXPECT_EQ(event, ClaudeEvent::parseGeneric(c.line)) << c.what;
        if (!c.generic) {
            EXPECT_EQ(event, c.expected) << c.what;
        }
        // Without a quick result there is nothing to compare, as parse may still have found an
        // event the generic way.
        if (quick) {
            EXPECT_EQ(quick, event) << c.what;
        }
    }
}

}  // namespace

// Pins the lenient readings both readers must share. An index is cut toward zero, so 2.9 gives 2
// and -1.5 gives -1; 2E1 gives 20; an index that is missing, a string or beyond 64 bits gives 0. A
// text that is missing or not a string gives an empty text and is still a text delta, whereas an
// event or delta of the wrong shape makes the line a plain stream event.
TEST(ClaudeStreamEventParser, DecidesStreamEventsAsTheGenericReadingDoes) {
    // The explicit length of 15 in the escapes row is needed because the expected text ends in a
    // zero byte, which a string made from the bare literal would drop: 8 plain characters, 2 bytes
    // for é, 4 for the emoji and the zero. In the white space row the delta comes before the
    // event's type, so the order of members must not matter.
    expectCases({
        {"text delta", deltaLine("1", R"("Hel")"), true, delta(1, "Hel")},
        {"with the members Claude Code adds",
         deltaLine("0", R"("x")", R"(,"session_id":"5b1f","parent_tool_use_id":null,"uuid":"d28d")"), true, delta(0, "x")},
        {"white space around and inside", " \t{ \"type\" : \"stream_event\" , \"event\" : { \"delta\" : {\"text\":\"x\" ,\"type\":\"text_delta\"}, \"type\":\"content_block_delta\"} }\r ",
         true, delta(0, "x")},
        {"escapes and surrogate pairs", deltaLine("0", R"("a\"b\\c\/d\n\u00e9\ud83d\ude00\u0000")"), true,
         delta(0, std::string("a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80\0", 15))},
        {"raw non-ASCII text", deltaLine("0", "\"“total” — é\""), true, delta(0, "“total” — é")},
        {"fractional index", deltaLine("2.9", R"("x")"), true, delta(2, "x")},
        {"negative fractional index", deltaLine("-1.5", R"("x")"), true, delta(-1, "x")},
        {"index as text", deltaLine(R"("3")", R"("x")"), true, delta(0, "x")},
        {"index beyond 64 bits", deltaLine("1e300", R"("x")"), true, delta(0, "x")},
        {"index as exponent", deltaLine("2E1", R"("x")"), true, delta(20, "x")},
        {"negative zero index", deltaLine("-0", R"("x")"), true, delta(0, "x")},
        {"text of another kind", deltaLine("0", "[1,{\"a\":null}]"), true, delta(0, "")},
        {"no text", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta"}}})",
         true, delta(0, "")},
        {"escaped keys", R"({"\u0074ype":"stream_event","ev\u0065nt":{"type":"content_block_delta","delta":{"typ\u0065":"text_delta","text":"x"}}})",
         true, delta(0, "x")},
        {"a repeated key nobody reads", deltaLine("0", R"("x")", R"(,"uuid":"a","uuid":"b")"), true, delta(0, "x")},
        {"thinking delta", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hm"}}})",
         true, streamEvent},
        {"message start", R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"m","content":[],"usage":{"input_tokens":3}}}})",
         true, streamEvent},
        {"no event", R"({"type":"stream_event"})", true, streamEvent},
        {"event not an object", R"({"type":"stream_event","event":[{"type":"content_block_delta"}]})", true, streamEvent},
        {"delta not an object", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":"text_delta"}})",
         true, streamEvent},
        {"delta type not a string", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":["text_delta"]}}})",
         true, streamEvent},
        {"letter case counts", R"({"type":"stream_event","event":{"type":"Content_block_delta","delta":{"type":"text_delta"}}})",
         true, streamEvent},
    });
}

// A line is handed back for two different reasons: it is broken, and then no event may come out,
// or it is readable but needs the generic reading, and then the event must still arrive. The
// expected column tells the two apart.
TEST(ClaudeStreamEventParser, LeavesTheRestToTheGenericReading) {
    const std::string valid = deltaLine("0", R"("x")");
    // A hundred arrays inside the object are more than the quick reading follows but fine for the
    // generic one; with six hundred, neither gives an event.
    std::string deep = R"({"type":"stream_event","deep":)" + std::string(100, '[') + std::string(100, ']') + "}";
    std::string tooDeep = R"({"type":"stream_event","deep":)" + std::string(600, '[') + std::string(600, ']') + "}";
    // The text alone is already as long as the limit, so the members around it push the line over.
    // The event must still carry the whole text.
    std::string longLine = deltaLine("0", "\"" + std::string(onDemand::Line::maximumLength, 'a') + "\"");
    // The length of 5 given with the two zero byte literals keeps the bytes from the zero on;
    // without it the string would stop there and the rows would test something else. An index of
    // 1e400 doesn't fit a double and voids the line, unlike 1e300 in the test above, which fits
    // one and reads as 0.
    expectCases({
        // Other kinds of line.
        {"assistant", R"({"type":"assistant","message":{"id":"m","content":[]}})", false, E{E::Assistant{"m", {}}}},
        {"type after the event", R"({"event":{},"type":"result"})", false,
         E{E::Result{{false, "", std::nullopt, std::nullopt, ""}}}},
        {"type not a string", R"({"type":["stream_event"],"event":{}})", false, std::nullopt},
        {"no type", R"({"event":{"type":"content_block_delta"}})", false, std::nullopt},
        {"not an object", R"(["stream_event"])", false, std::nullopt},
        {"not JSON", "stream_event", false, std::nullopt},
        {"empty", "", false, std::nullopt},
        // Repeated keys that matter: the generic reading keeps the last.
        {"type repeated", R"({"type":"stream_event","type":"result"})", false,
         E{E::Result{{false, "", std::nullopt, std::nullopt, ""}}}},
        {"type repeated, stream event last", R"({"type":"result","type":"stream_event"})", false, streamEvent},
        {"event repeated", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}},"event":{}})",
         false, streamEvent},
        {"text repeated", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a","text":"b"}}})",
         false, delta(0, "b")},
        {"index repeated", R"({"type":"stream_event","event":{"index":1,"index":2,"type":"content_block_delta","delta":{"type":"text_delta"}}})",
         false, delta(2, "")},
        {"escaped key repeating a plain one", R"({"type":"stream_event","t\u0079pe":"user"})", false, E{E::Other{"user"}}},
        // Anything the quick reading can't vouch for, valid or not.
        {"text after the object", valid + " x", false, std::nullopt},
        {"second object", valid + "{}", false, std::nullopt},
        {"byte order mark", "\xEF\xBB\xBF" + valid, false, delta(0, "x")},
        {"text after a zero byte", valid + std::string("\0junk", 5), false, std::nullopt, true},
        {"bad literal in a member nobody reads", deltaLine("0", R"("x")", R"(,"parent_tool_use_id":nul)"), false, std::nullopt},
        {"number without digits after the point", deltaLine("0", R"("x")", R"(,"n":1.)"), false, std::nullopt},
        {"leading zero", deltaLine("0", R"("x")", R"(,"n":01)"), false, std::nullopt},
        {"number beyond a double", deltaLine("0", R"("x")", R"(,"n":1e400)"), false, std::nullopt},
        {"index beyond a double", deltaLine("1e400", R"("x")"), false, std::nullopt},
        {"missing comma in an array", deltaLine("0", R"("x")", R"(,"a":[1 2])"), false, std::nullopt},
        {"empty array slot", deltaLine("0", R"("x")", R"(,"a":[1,,2])"), false, std::nullopt},
        {"missing value", deltaLine("0", R"("x")", R"(,"a":{"b":}})"), false, std::nullopt},
        {"trailing comma", deltaLine("0", R"("x")", ",") , false, std::nullopt},
        {"lone high surrogate", deltaLine("0", R"("\ud800")"), false, delta(0, "\uFFFD")},
        {"lone low surrogate in a member nobody reads", deltaLine("0", R"("x")", R"(,"u":"\udc00")"), false, delta(0, "x")},
        {"unknown escape", deltaLine("0", R"("\x41")"), false, std::nullopt},
        {"bad escape in a key", deltaLine("0", R"("x")", R"(,"k\q":1)"), false, std::nullopt},
        {"raw tab in a string", deltaLine("0", "\"a\tb\""), false, std::nullopt},
        {"raw zero byte in a string", deltaLine("0", std::string("\"a\0b\"", 5)), false, std::nullopt},
        {"not UTF-8", deltaLine("0", "\"a\xC3(\""), false, std::nullopt},
        {"cut short", valid.substr(0, valid.size() - 1), false, std::nullopt},
        {"nesting the generic reading allows", deep, false, streamEvent},
        {"nesting beyond the generic reading's limit", tooDeep, false, std::nullopt},
        {"longer than the quick reading takes", longLine, false,
         delta(0, std::string(onDemand::Line::maximumLength, 'a'))},
    });
}

// A lone surrogate escape (JavaScript's writer puts one where Claude Code cut a string inside
// an emoji) reads as U+FFFD, the rest of the line kept, whichever reading takes the line.
TEST(ClaudeStreamEventParser, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    // The shared cases hold two lists of equal order: escaped[i] must read as read[i]. Whether the
    // quick reading should take a line is derived from that result: a U+FFFD in it marks a lone
    // half, which is left to the generic reading.
    std::vector<Case> cases;
    for (const auto& c : test::surrogateCases()) {
        // The quick reading keeps the lines it can read whole; the others go the generic way.
        for (std::size_t i = 0; i < c.escaped.size(); ++i)
            cases.push_back({c.what, deltaLine("3", "\"" + c.escaped[i] + "\"", R"(,"session_id":"5b1f")"),
                             c.read[i].find("\uFFFD") == std::string::npos, delta(3, c.read[i])});
    }
    expectCases(cases);
}

TEST(ClaudeStreamEventParser, EachThreadReadsWithItsOwnParser) {
    // Lines of very different lengths on several threads at once: each line's event is its own.
    std::vector<std::thread> threads;
    // Written by all four threads, hence atomic.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // thread runs; the counter is captured by reference and outlives the threads thanks to the
        // joins below.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread has its own letter and jumps between lengths, so bytes left over
                // from another line or thread would show. With t = 1 and i = 100 the length is
                // (997 + 3100) % 3000 = 1097, all of them 'b'. Plain letters need no escaping in
                // the JSON.
                std::string text((t * 997 + i * 31) % 3000, char('a' + t));
                auto event = ClaudeEvent::parse(deltaLine(std::to_string(i), "\"" + text + "\""));
                if (event != delta(i, text)) ++wrong;
            }
        });
    }
    // The joins come before the count is read, so it is final, and before the vector goes away,
    // since destroying a thread that is still joinable ends the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}
