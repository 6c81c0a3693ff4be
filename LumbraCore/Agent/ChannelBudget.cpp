/*
 * Keeps a running total of the members' shares and, when a change takes it past the limit, picks
 * members to close.
 */
#include "Agent/ChannelBudget.h"

#include <vector>

namespace lumbra {

ChannelBudget::Member ChannelBudget::join(std::function<void()> close) {
    // Numbers only grow, so the map's reverse order is newest first.
    Member member = next_++;
    shares_.emplace(member, Share{0, std::move(close)});
    return member;
}

void ChannelBudget::leave(Member member) {
    auto found = shares_.find(member);
    if (found == shares_.end()) return;
    total_ -= found->second.bytes;
    shares_.erase(found);
}

void ChannelBudget::hold(Member member, std::size_t bytes) {
    auto found = shares_.find(member);
    if (found == shares_.end()) return;
    // Taking off the old share first keeps the unsigned total from wrapping.
    total_ = total_ - found->second.bytes + bytes;
    found->second.bytes = bytes;
    if (total_ > limit_) enforce();
}

void ChannelBudget::enforce() {
    // Closing gives shares back through `hold` and `leave`: no second round meanwhile.
    if (enforcing_) return;
    enforcing_ = true;
    const std::size_t offender = limit_ / 16;
    // Callbacks are copied and run after the loop, since closing may erase shares and invalidate
    // the iterator.
    std::vector<std::function<void()>> closes;
    std::size_t left = total_;
    for (auto it = shares_.rbegin(); it != shares_.rend() && left > limit_; ++it) {
        if (it->second.bytes < offender || it->second.bytes == 0) continue;
        left -= it->second.bytes;
        closes.push_back(it->second.close);
    }
    for (auto& close : closes)
        if (close) close();
    enforcing_ = false;
}

}  // namespace lumbra
