#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace lumbra {

// The memory that the connections of one server may hold together: the unfinished lines
// they have read and the writes queued for their peers. Each connection tells its share
// whenever it changes; when the total passes the limit, the newest connections holding a
// large share (a sixteenth of the limit or more) are closed first, until it fits again.
// Main loop only.
class ChannelBudget {
public:
    using Member = std::uint64_t;
    static constexpr std::size_t defaultLimit = std::size_t{256} << 20;

    explicit ChannelBudget(std::size_t limit = defaultLimit) : limit_(limit) {}
    ChannelBudget(const ChannelBudget&) = delete;
    ChannelBudget& operator=(const ChannelBudget&) = delete;

    // A new member holding nothing; `close` ends it (and so gives its share back).
    Member join(std::function<void()> close);
    void leave(Member member);
    // Sets the member's share; may close members, this one included.
    void hold(Member member, std::size_t bytes);

    std::size_t limit() const { return limit_; }
    std::size_t total() const { return total_; }

private:
    struct Share {
        std::size_t bytes = 0;
        std::function<void()> close;
    };
    std::size_t limit_;
    std::size_t total_ = 0;
    Member next_ = 0;
    std::map<Member, Share> shares_;  // in joining order
    bool enforcing_ = false;

    void enforce();
};

}  // namespace lumbra
