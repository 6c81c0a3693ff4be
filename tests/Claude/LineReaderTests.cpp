/*
 * Feeds byte chunks to a LineReader and compares the lines its callback hands back, chunk borders
 * being placed inside lines, inside characters and after the line end. A reader carries an
 * unfinished line from one feed to the next, so the order of feeds matters and an empty chunk, as
 * end of file, comes last. The limit cases also count a second callback, and the final test shares
 * one reader between threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Claude/LineReader.h"

namespace lumbra {
namespace {

struct Collected {
    std::vector<std::string> lines;
    // The callback keeps this, so a Collected has to stay where it was built.
    LineReader reader{[this](std::string line) { lines.push_back(std::move(line)); }};
};

TEST(LineReader, CutsChunksIntoNonEmptyLines) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;  // an empty chunk is the end of file
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a line split over two chunks", {"{\"ty", "pe\":1}\n"}, {"{\"type\":1}"}},
        {"many lines in one chunk, empty ones dropped", {"a\n\nb\n\n\nc\n"}, {"a", "b", "c"}},
        {"a last line without a line end arrives at end of file", {"a\nlast"}, {"a"}},
        {"... and only then", {"a\nlast", ""}, {"a", "last"}},
        {"a carriage return stays part of the line", {"a\r\nb\r\n"}, {"a\r", "b\r"}},
        {"invalid UTF-8 becomes U+FFFD", {"a\xff" "b\n\xc3\n"}, {"a\uFFFDb", "\uFFFD"}},
        {"a UTF-8 character split across chunks", {"\xe2\x9c", "\x93\n"}, {"\u2713"}},
        {"end of file with nothing left", {"x\n", "", ""}, {"x"}},
    };
    for (const auto& c : cases) {
        // A fresh reader for each case: "a\nlast" without an end of file leaves "last" pending,
        // which would otherwise run into the next case.
        Collected collected;
        for (const auto& chunk : c.chunks) collected.reader.feed(chunk);
        EXPECT_EQ(collected.lines, c.expected) << c.name;
    }
}

TEST(LineReader, FedOneByteAtATime) {
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        expected.push_back("{\"n\":" + std::to_string(i) + ",\"text\":\"caf\u00e9\"}");
        text += expected.back() + "\n";
    }
    Collected collected;
    for (char byte : text) collected.reader.feed(std::string_view(&byte, 1));
    EXPECT_EQ(collected.lines, expected);
}

TEST(LineReader, ATwentyMegabyteLineInSmallChunks) {
    // Each byte is scanned once: with rescans of the whole buffer per chunk this would
    // take billions of steps.
    const std::size_t size = 20 * 1024 * 1024;
    std::string chunk(4096, 'x');
    Collected collected;
    // 4096 divides the size evenly, so 5120 chunks make exactly the length checked below.
    for (std::size_t fed = 0; fed < size; fed += chunk.size()) collected.reader.feed(chunk);
    EXPECT_TRUE(collected.lines.empty());
    collected.reader.feed("\nnext\n");
    ASSERT_EQ(collected.lines.size(), 2u);
    EXPECT_EQ(collected.lines[0].size(), size);
    EXPECT_EQ(collected.lines[1], "next");
}

TEST(LineReader, ALineOverTheLimitIsDroppedAndNoted) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> expected;
        // Calls of the third constructor argument: one per dropped line, however many chunks it
        // spans.
        int noted;
    };
    const std::string longLine(40, 'x');  // the limit below is 16 bytes
    const Case cases[] = {
        {"in one chunk", {"a\n" + longLine + "\nb\n"}, {"a", "b"}, 1},
        {"growing over many chunks, its end in a later one",
         {"a\n" + longLine.substr(0, 10), longLine.substr(10, 20), longLine.substr(30), "\nb\n"},
         {"a", "b"},
         1},
        {"its end in the chunk where it passed the limit", {longLine.substr(0, 10), longLine.substr(10) + "\nb\n"}, {"b"}, 1},
        {"never ended", {longLine, longLine, ""}, {}, 1},
        {"two of them", {longLine + "\n" + longLine + "\nc\n"}, {"c"}, 2},
        {"exactly at the limit", {std::string(16, 'y') + "\n"}, {std::string(16, 'y')}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        int noted = 0;
        // The limit leaves out the line end: 16 bytes and "\n" still pass.
        LineReader reader([&](std::string line) { lines.push_back(std::move(line)); }, 16, [&] { ++noted; });
        for (const auto& chunk : c.chunks) reader.feed(chunk);
        EXPECT_EQ(lines, c.expected) << c.name;
        EXPECT_EQ(noted, c.noted) << c.name;
    }
}

TEST(LineReader, FeedsFromSeveralThreadsKeepEveryLine) {
    // Atomic because the callback may run on any of the four feeding threads.
    std::atomic<int> count{0};
    LineReader reader([&](std::string line) {
        EXPECT_EQ(line, "line");
        ++count;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each call brings a whole line, so the threads may take turns in any order without
            // mixing pieces.
            for (int i = 0; i < 1000; ++i) reader.feed("line\n");
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(count, 4000);
}

}  // namespace
}  // namespace lumbra
