#pragma once

#include <functional>
#include <memory>

namespace lumbra {

// A thread of its own for work that may take long or block (decoding a huge message,
// reading files in the person's projects), so that it never holds up the main loop. Jobs
// run one after another, in the order posted; a job hands its result back itself, with
// runOnMain. Jobs not yet begun when the queue is destroyed are dropped; one that is
// running finishes on its own.
class BackgroundQueue {
public:
    BackgroundQueue();
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void post(std::function<void()> job);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lumbra
