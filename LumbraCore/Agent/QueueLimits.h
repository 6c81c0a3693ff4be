#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "Agent/ChannelBudget.h"

namespace lumbra {

// Bounds of what waits unsent for one peer (a client on the agent socket, the relay):
// past `maxQueuedBytes`, a peer that has taken nothing for `stalledAfter` has stopped
// reading and is dropped. A peer still taking bytes is never dropped for its queue; the
// budget bounds all queues together. One message is always accepted into an empty queue,
// however long.
struct QueueLimits {
    using Clock = std::chrono::steady_clock;

    std::size_t maxQueuedBytes = std::size_t{64} << 20;
    std::chrono::milliseconds stalledAfter{10'000};
    // Shared by the peers of one process; none: no common bound.
    std::shared_ptr<ChannelBudget> budget;
    // Tells the time for `stalledAfter`; tests move it by hand.
    std::function<Clock::time_point()> clock;

    Clock::time_point now() const;
    // Whether a peer holding `queued` bytes, which last took some at `lastTaken`, has
    // stopped reading once `adding` more bytes would wait.
    bool stalled(std::size_t queued, std::size_t adding, Clock::time_point lastTaken) const;
};

}  // namespace lumbra
