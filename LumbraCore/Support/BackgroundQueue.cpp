/*
 * Runs posted jobs on one detached thread. The queue object and that thread share a State, whose
 * lock guards the job list and both flags.
 */
#include "Support/BackgroundQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lumbra {

struct BackgroundQueue::State {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool running = false;  // the thread has been started
};

BackgroundQueue::BackgroundQueue() : state_(std::make_shared<State>()) {}

// Does not wait for the thread: it wakes, sees stopping and returns, or does so after its current
// job.
BackgroundQueue::~BackgroundQueue() {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
    state_->jobs.clear();
    state_->ready.notify_all();
}

void BackgroundQueue::post(std::function<void()> job) {
    std::lock_guard guard(state_->lock);
    state_->jobs.push_back(std::move(job));
    state_->ready.notify_one();
    if (state_->running) return;
    // Started on first use: a queue that is never used costs no thread.
    state_->running = true;
    // The lambda holds its own shared_ptr, so State outlives the queue for as long as the thread
    // needs it.
    std::thread([state = state_] {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock guard(state->lock);
                state->ready.wait(guard, [&] { return state->stopping || !state->jobs.empty(); });
                if (state->stopping) return;
                job = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            // Run with the lock released, so that a long job blocks neither post nor the
            // destructor.
            job();
        }
    }).detach();
}

}  // namespace lumbra
