/*
 * Checks WriteQueue's memory accounting from both ends. The first test pushes texts and compares
 * the memory held, the growth predicted and the bytes waiting; the second takes bytes from the
 * front and watches held memory fall a whole block at a time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Agent/WriteQueue.h"

using namespace lumbra;

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t block = WriteQueue::block;

}  // namespace

TEST(WriteQueue, CountsTheBlocksItHoldsNotTheBytesWaiting) {
    struct Case {
        const char* name;
        std::vector<std::size_t> texts;  // the lengths pushed, in order
        std::size_t held;
    };
    // A text takes its length plus one byte for the terminator, so 64 KiB needs 64 KiB + 1. An
    // oversized block is cut to fit and has no room left, hence the 1-byte text after it opens a
    // normal block.
    const Case cases[] = {
        {"1 B", {1}, block},
        {"a thousand short texts share a block", std::vector<std::size_t>(1000, 1), block},
        // Neither fits beside the other: twice the memory of their bytes.
        {"32 KiB + 1, twice", {32 * KiB + 1, 32 * KiB + 1}, 2 * block},
        {"32 KiB + 1 and a short text beside it", {32 * KiB + 1, 1}, block},
        {"64 KiB, a block of its own", {64 * KiB}, 64 * KiB + 1},
        {"a text larger than a block", {1024 * KiB}, 1024 * KiB + 1},
        {"a short text after one larger than a block", {1024 * KiB, 1}, 1024 * KiB + 1 + block},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteQueue queue;
        std::size_t waiting = 0;
        for (std::size_t length : c.texts) {
            const std::size_t before = queue.held();
            // Ask before pushing: the push uses up the room this answer depends on. The length
            // passed includes the terminator.
            const std::size_t growth = queue.growth(length + 1);
            queue.push(std::string(length, 'x'), '\0');
            EXPECT_EQ(queue.held() - before, growth) << "the growth foretold for " << length << " bytes";
            waiting += length + 1;
        }
        EXPECT_EQ(queue.held(), c.held);
        EXPECT_EQ(queue.waiting(), waiting);
    }
}

TEST(WriteQueue, GivesABlockBackOnceItIsAllTaken) {
    WriteQueue queue;
    queue.push(std::string(32 * KiB + 1, 'a'), '\n');
    queue.push(std::string(32 * KiB + 1, 'b'), '\n');
    ASSERT_EQ(queue.held(), 2 * block);
    // Part of the first block taken: it is all still held.
    queue.take(100);
    EXPECT_EQ(queue.held(), 2 * block);
    // 32769 - 100 = 32669 letters remain, plus the newline; the second block's text isn't joined
    // on.
    EXPECT_EQ(queue.front(), std::string(32 * KiB + 1 - 100, 'a') + "\n");
    queue.take(queue.front().size());
    EXPECT_EQ(queue.held(), block);
    EXPECT_EQ(queue.front(), std::string(32 * KiB + 1, 'b') + "\n");
    queue.take(queue.front().size());
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.held(), 0u);
    EXPECT_EQ(queue.front(), "");
}
