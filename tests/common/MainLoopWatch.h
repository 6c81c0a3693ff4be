#pragma once

// Whether the main loop kept turning while a test held a folder that doesn't answer: a
// main loop stuck in the folder would leave the test waiting as long as the folder, so
// a thread of the watch's own lets the folder go once the loop has stood still for the
// bound, and the test ends and says so.

#include <glibmm/main.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace lumbra::test {

class MainLoopWatch {
public:
    // `letGo` runs on the watch's thread when the loop has not turned for `bound`.
    MainLoopWatch(std::function<void()> letGo, std::chrono::milliseconds bound = std::chrono::seconds(5))
        : turned_(now()), watcher_([this, letGo = std::move(letGo), bound] {
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  if (heldUp_ || now() - turned_ < bound.count()) continue;
                  heldUp_ = true;
                  letGo();
              }
          }) {
        tick_ = Glib::signal_timeout().connect(
            [this] {
                turned_ = now();
                return true;
            },
            10);
    }
    ~MainLoopWatch() {
        tick_.disconnect();
        stop_ = true;
        watcher_.join();
    }
    MainLoopWatch(const MainLoopWatch&) = delete;
    MainLoopWatch& operator=(const MainLoopWatch&) = delete;

    // The loop stood still for the bound, and the folder was let go.
    bool heldUp() const { return heldUp_; }

private:
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::atomic<std::int64_t> turned_;
    std::atomic<bool> stop_{false}, heldUp_{false};
    sigc::connection tick_;
    std::thread watcher_;
};

}  // namespace lumbra::test
