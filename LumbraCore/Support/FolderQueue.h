#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace lumbra {

// Threads for work on folders that may block for good: reading a folder on a network
// mount that has gone away hangs in the kernel and can't be cancelled. A folder's jobs
// run one after another, in the order posted, so a folder that hangs holds only its own
// later jobs and one thread. Up to `most` folders are worked on at once; a job that has
// run longer than `patience` no longer counts against that bound (its folder may never
// answer), so however many folders hang, the others' jobs start within the patience.
// Threads start when work comes and end after a quiet spell, so a queue at rest holds
// none. A job hands its result back itself, with runOnMain. Jobs not yet begun when the
// queue is destroyed are dropped; running ones finish on their own.
class FolderQueue {
public:
    static constexpr std::chrono::milliseconds defaultPatience{200};

    explicit FolderQueue(std::size_t most, std::chrono::milliseconds patience = defaultPatience);
    // The queue of this program's work in the person's project folders, by the project's
    // folder: every reader and writer shares it, so a folder that hangs holds one thread
    // however many ask, and their jobs in one folder wait behind each other.
    static FolderQueue& projects();
    ~FolderQueue();
    FolderQueue(const FolderQueue&) = delete;
    FolderQueue& operator=(const FolderQueue&) = delete;

    void post(const std::filesystem::path& folder, std::function<void()> job);
    // The threads alive now.
    std::size_t threads() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lumbra
