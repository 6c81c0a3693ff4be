#include "Support/FolderQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace lumbra {

namespace {
// How long a thread without work stays for the next job.
constexpr auto quietSpell = std::chrono::seconds(5);
}  // namespace

struct FolderQueue::State {
    struct Job {
        std::filesystem::path folder;
        std::function<void()> work;
    };
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Job> jobs;
    std::set<std::filesystem::path> busy;  // the folders threads work on now
    std::size_t most = 1;
    std::size_t threads = 0;
    bool stopping = false;

    // The first job whose folder no thread works on.
    std::deque<Job>::iterator next() {
        return std::find_if(jobs.begin(), jobs.end(), [&](const Job& job) { return !busy.contains(job.folder); });
    }
    // How many folders have a job that a thread could take up now.
    std::size_t startable() const {
        std::set<std::filesystem::path> folders;
        for (const auto& job : jobs)
            if (!busy.contains(job.folder)) folders.insert(job.folder);
        return folders.size();
    }

    static void work(const std::shared_ptr<State>& state) {
        std::unique_lock guard(state->lock);
        while (!state->stopping) {
            auto job = state->next();
            if (job == state->jobs.end()) {
                bool woken = state->ready.wait_for(guard, quietSpell, [&] {
                    return state->stopping || state->next() != state->jobs.end();
                });
                if (!woken) break;
                continue;
            }
            auto taken = std::move(*job);
            state->jobs.erase(job);
            state->busy.insert(taken.folder);
            guard.unlock();
            taken.work();
            guard.lock();
            state->busy.erase(taken.folder);
        }
        --state->threads;
    }
};

FolderQueue::FolderQueue(std::size_t most) : state_(std::make_shared<State>()) { state_->most = std::max<std::size_t>(most, 1); }

FolderQueue::~FolderQueue() {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
    state_->jobs.clear();
    state_->ready.notify_all();
}

void FolderQueue::post(const std::filesystem::path& folder, std::function<void()> job) {
    std::lock_guard guard(state_->lock);
    state_->jobs.push_back({folder, std::move(job)});
    state_->ready.notify_one();
    // A new thread only for a folder that no thread free of work will take up: the busy
    // ones may be held by folders that hang.
    auto free = state_->threads - state_->busy.size();
    if (state_->startable() <= free || state_->threads >= state_->most) return;
    ++state_->threads;
    std::thread([state = state_] { State::work(state); }).detach();
}

std::size_t FolderQueue::threads() const {
    std::lock_guard guard(state_->lock);
    return state_->threads;
}

}  // namespace lumbra
