/*
 * Tells whether a peer has stopped reading, from the bytes queued for it and the time since it
 * last took some.
 */
#include "Agent/QueueLimits.h"

namespace lumbra {

QueueLimits::Clock::time_point QueueLimits::now() const { return clock ? clock() : Clock::now(); }

bool QueueLimits::stalled(std::size_t queued, std::size_t adding, Clock::time_point lastTaken) const {
    return queued > 0 && queued + adding > maxQueuedBytes && now() - lastTaken >= stalledAfter;
}

}  // namespace lumbra
