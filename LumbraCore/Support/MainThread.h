#pragma once

#include <functional>

namespace lumbra {

// Runs `work` on the main thread: always queued on the default GLib main context (never
// run on the calling thread), in the order of the calls made from one thread.
void runOnMain(std::function<void()> work);

}  // namespace lumbra
