#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace lumbra {

// Messages waiting to be written to a peer, oldest first, each followed by its end byte
// (a line feed, or a NUL for texts handed on one at a time). They are packed into blocks
// of `block` bytes, so a long queue costs an allocation per block, not per message, and
// a block is never copied again; a message that doesn't fit in what is left of the last
// block starts a new one, and one longer than a block is a block of its own.
//
// A block costs its whole size however little of it is filled, so what a bound on the
// queue must see is `held`, not the bytes waiting.
class WriteQueue {
public:
    static constexpr std::size_t block = std::size_t{64} << 10;

    // Appends `message` and then `end`.
    void push(std::string_view message, char end);
    // The bytes of the front block not taken yet; empty when nothing waits.
    std::string_view front() const;
    // Takes `bytes` of the front; a block goes once all of it is taken.
    void take(std::size_t bytes);
    void clear();

    bool empty() const { return waiting_ == 0; }
    // The bytes waiting, the end bytes included.
    std::size_t waiting() const { return waiting_; }
    // The memory the blocks hold.
    std::size_t held() const { return held_; }
    // What `held` grows by when a message of `bytes` bytes, its end included, is pushed.
    std::size_t growth(std::size_t bytes) const;

private:
    std::deque<std::string> blocks_;
    std::size_t frontTaken_ = 0;
    std::size_t waiting_ = 0;
    std::size_t held_ = 0;
};

}  // namespace lumbra
