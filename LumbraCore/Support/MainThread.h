#pragma once

#include <functional>

namespace lumbra {

// Runs `work` on the main thread: queued on the default GLib main context, in the
// order of the calls made from one thread.
void runOnMain(std::function<void()> work);

}  // namespace lumbra
