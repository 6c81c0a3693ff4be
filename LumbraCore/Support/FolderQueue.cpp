#include "Support/FolderQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace lumbra {

namespace {
using Clock = std::chrono::steady_clock;
// How long a thread without work stays for the next job.
constexpr auto quietSpell = std::chrono::seconds(5);
}  // namespace

struct FolderQueue::State : std::enable_shared_from_this<State> {
    struct Job {
        std::filesystem::path folder;
        std::function<void()> work;
    };
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Job> jobs;
    std::map<std::filesystem::path, Clock::time_point> busy;  // the folders threads work on now, since when
    std::size_t most = 1;
    Clock::duration patience;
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
    // The jobs under way that count against `most`, and when the first of them stops
    // counting.
    std::size_t fresh(Clock::time_point now, Clock::time_point* stale = nullptr) const {
        std::size_t count = 0;
        for (const auto& [folder, since] : busy) {
            if (now - since >= patience) continue;
            ++count;
            if (stale) *stale = std::min(*stale, since + patience);
        }
        return count;
    }
    // A thread more when a folder waits that no idle thread will take up and the bound
    // leaves room, or when none is idle to take it once a job stops counting.
    void grow() {
        auto idle = threads - busy.size();
        if (stopping || startable() <= idle) return;
        if (fresh(Clock::now()) >= most && idle > 0) return;
        ++threads;
        std::thread([state = shared_from_this()] { state->work(); }).detach();
    }

    void work() {
        std::unique_lock guard(lock);
        while (!stopping) {
            auto job = next();
            auto now = Clock::now();
            auto stale = Clock::time_point::max();
            if (job == jobs.end()) {
                if (!ready.wait_for(guard, quietSpell, [&] { return stopping || next() != jobs.end(); })) break;
                continue;
            }
            if (fresh(now, &stale) >= most) {
                // Wait for a job to end or to stop counting.
                ready.wait_until(guard, stale);
                continue;
            }
            auto taken = std::move(*job);
            jobs.erase(job);
            busy.emplace(taken.folder, now);
            grow();
            guard.unlock();
            taken.work();
            guard.lock();
            busy.erase(taken.folder);
            ready.notify_all();
        }
        --threads;
    }
};

FolderQueue::FolderQueue(std::size_t most, std::chrono::milliseconds patience) : state_(std::make_shared<State>()) {
    state_->most = std::max<std::size_t>(most, 1);
    state_->patience = patience;
}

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
    state_->grow();
}

std::size_t FolderQueue::threads() const {
    std::lock_guard guard(state_->lock);
    return state_->threads;
}

}  // namespace lumbra
