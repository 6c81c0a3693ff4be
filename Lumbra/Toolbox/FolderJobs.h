#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "Support/Observed.h"
#include "Toolbox/FolderPatience.h"

namespace lumbra {

// A view's or a toolbox's work in a project folder: each job runs on the folder's thread
// of `FolderQueue::projects()`, after the folder's jobs asked for before it, and hands its
// result back on the main loop while its owner lives; `stalled` says when an answer has
// been waited for longer than the patience. A job already posted runs to its end when the
// owner goes, its answer dropped. Main loop only.
class FolderJobs {
public:
    FolderJobs(std::filesystem::path folder, Observed<bool>& stalled, std::chrono::milliseconds patience)
        : folder_(std::move(folder)), patience_(stalled, patience), self_(std::make_shared<FolderJobs*>(this)) {}
    FolderJobs(const FolderJobs&) = delete;
    FolderJobs& operator=(const FolderJobs&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    template <typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> done) {
        patience_.asked();
        FolderQueue::projects().post(folder_, [work = std::move(work), done = std::move(done),
                                               weak = std::weak_ptr<FolderJobs*>(self_)]() mutable {
            auto result = work();
            runOnMain([weak, done = std::move(done), result = std::move(result)]() mutable {
                auto held = weak.lock();
                if (!held) return;
                (*held)->patience_.answered();
                done(std::move(result));
            });
        });
    }

private:
    std::filesystem::path folder_;
    FolderPatience patience_;
    std::shared_ptr<FolderJobs*> self_;  // the answers on their way hold it weakly
};

}  // namespace lumbra
