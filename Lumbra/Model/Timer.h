#pragma once

#include <chrono>
#include <functional>

namespace lumbra {

// Runs work once after a delay on the main loop. Models take one instead of reading the
// clock themselves, so tests move time forward by hand.
struct Timer {
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;

    // A GLib timeout on the default main context.
    static Timer mainLoop();
};

}  // namespace lumbra
