/*
 * Packs messages into strings reserved in advance, filled at the back and emptied from the front.
 */
#include "Agent/WriteQueue.h"

#include <algorithm>

namespace lumbra {

std::size_t WriteQueue::growth(std::size_t bytes) const {
    if (!blocks_.empty() && blocks_.back().size() + bytes <= blocks_.back().capacity()) return 0;
    return std::max(bytes, block);
}

void WriteQueue::push(std::string_view message, char end) {
    const std::size_t bytes = message.size() + 1;
    if (growth(bytes) > 0) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(bytes, block));
        // Counts the real capacity, which reserve may round up, so that take subtracts the same
        // amount.
        held_ += blocks_.back().capacity();
    }
    blocks_.back().append(message).push_back(end);
    waiting_ += bytes;
}

std::string_view WriteQueue::front() const {
    if (blocks_.empty()) return {};
    return std::string_view(blocks_.front()).substr(frontTaken_);
}

// Needs a queue that isn't empty and at most the bytes front returned, since one call drops at
// most one block.
void WriteQueue::take(std::size_t bytes) {
    frontTaken_ += bytes;
    waiting_ -= bytes;
    if (frontTaken_ < blocks_.front().size()) return;
    held_ -= blocks_.front().capacity();
    blocks_.pop_front();
    frontTaken_ = 0;
}

void WriteQueue::clear() {
    blocks_.clear();
    frontTaken_ = waiting_ = held_ = 0;
}

}  // namespace lumbra
