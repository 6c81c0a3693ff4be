// Work on folders off the main loop: a folder that hangs holds only its own jobs and one
// thread; other folders go on, on a bounded number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Support/FolderQueue.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// Jobs that hang until released, as a listing of a network mount that has gone away does.
struct Hang {
    std::promise<void> promise;
    std::shared_future<void> released = promise.get_future().share();
    bool freed = false;
    std::function<void()> job() {
        return [released = released] { released.wait(); };
    }
    void release() {
        if (!std::exchange(freed, true)) promise.set_value();
    }
    ~Hang() { release(); }
};

// Which jobs ran, in order.
struct Ran {
    std::mutex lock;
    std::vector<std::string> names;
    std::function<void()> job(std::string name) {
        return [this, name] {
            std::lock_guard guard(lock);
            names.push_back(name);
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard guard(lock);
        return names;
    }
    bool has(std::size_t count) {
        return runLoopUntil([&] { return taken().size() >= count; });
    }
};

}  // namespace

TEST(FolderQueue, AFolderThatHangsHoldsOnlyItsOwnLaterJobs) {
    Hang hang;
    Ran ran;
    {
        FolderQueue queue(4);
        queue.post("/mnt/gone", hang.job());
        queue.post("/mnt/gone", ran.job("gone"));
        for (const char* name : {"a1", "b1", "a2", "b2"}) queue.post(std::string("/p/") + name[0], ran.job(name));
        ASSERT_TRUE(ran.has(4)) << "the other folders' jobs wait";
        auto order = ran.taken();
        // Each folder's in the order posted; the hung folder's next job waits.
        EXPECT_LT(std::find(order.begin(), order.end(), "a1"), std::find(order.begin(), order.end(), "a2"));
        EXPECT_LT(std::find(order.begin(), order.end(), "b1"), std::find(order.begin(), order.end(), "b2"));
        EXPECT_EQ(std::count(order.begin(), order.end(), "gone"), 0);
        EXPECT_LE(queue.threads(), 3u);
        hang.release();
        EXPECT_TRUE(ran.has(5)) << "the folder's job after the hung one never ran";
        EXPECT_EQ(ran.taken().back(), "gone");
    }
}

TEST(FolderQueue, HungFoldersHoldAtMostTheirThreadsAndNoMore) {
    Hang hang;
    Ran ran;
    FolderQueue queue(3);
    // One folder asked again and again while it hangs takes one thread.
    for (int i = 0; i < 20; ++i) queue.post("/mnt/gone", hang.job());
    queue.post("/p/a", ran.job("a"));
    ASSERT_TRUE(ran.has(1));
    EXPECT_LE(queue.threads(), 2u);
    // Hung folders beyond the bound wait for a thread instead of taking more.
    for (const char* folder : {"/mnt/b", "/mnt/c", "/mnt/d", "/mnt/e"}) queue.post(folder, hang.job());
    for (int i = 0; i < 50; ++i) queue.post("/mnt/gone", hang.job());
    EXPECT_EQ(queue.threads(), 3u);
}
