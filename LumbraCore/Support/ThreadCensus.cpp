#include "Support/ThreadCensus.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace lumbra {

namespace {

struct Counts {
    std::mutex lock;
    std::condition_variable changed;
    // The crews whose owner is alive.
    std::vector<std::weak_ptr<ThreadCensus::Crew>> owned;
    // The threads of crews whose owner has gone.
    std::size_t released = 0;
    const pid_t program = ::getpid();
    std::chrono::milliseconds bound{0};
};

// Never destroyed, so that a thread ending while the program's statics are destroyed
// still finds it.
Counts& counts() {
    static auto* shared = new Counts();
    return *shared;
}

}  // namespace

void ThreadCensus::Crew::release() {
    auto& all = counts();
    std::lock_guard guard(all.lock);
    if (released_) return;
    released_ = true;
    all.released += threads_;
    std::erase_if(all.owned, [this](const std::weak_ptr<Crew>& weak) {
        auto crew = weak.lock();
        return !crew || crew.get() == this;
    });
    all.changed.notify_all();
}

std::shared_ptr<ThreadCensus::Crew> ThreadCensus::crew(std::function<void()> atProgramEnd) {
    auto made = std::make_shared<Crew>(Crew::Token{}, std::move(atProgramEnd));
    auto& all = counts();
    std::lock_guard guard(all.lock);
    all.owned.push_back(made);
    return made;
}

namespace {

// The first thread-local of a counted thread, and so the last destroyed: the thread
// leaves the census only after its work, its captures and its other thread-locals (the
// JSON parser's among them) are gone.
struct Departure {
    std::shared_ptr<ThreadCensus::Crew> crew;
    std::function<void(ThreadCensus::Crew&)> leave;
    ~Departure() { leave(*crew); }
};

}  // namespace

void ThreadCensus::start(const std::shared_ptr<Crew>& crew, std::function<void()> work) {
    auto change = [](Crew& member, int by) {
        auto& all = counts();
        std::lock_guard guard(all.lock);
        member.threads_ = static_cast<std::size_t>(static_cast<long>(member.threads_) + by);
        if (member.released_) all.released = static_cast<std::size_t>(static_cast<long>(all.released) + by);
        all.changed.notify_all();
    };
    change(*crew, +1);
    try {
        std::thread([crew, change, work = std::move(work)]() mutable {
            thread_local Departure departure{std::move(crew), [change](Crew& member) { change(member, -1); }};
            work();
        }).detach();
    } catch (...) {
        change(*crew, -1);
        throw;
    }
}

void ThreadCensus::prepareProgram(std::chrono::milliseconds bound) {
    static std::once_flag once;
    std::call_once(once, [bound] {
        counts().bound = bound;
        std::atexit([] {
            auto& all = counts();
            if (::getpid() != all.program) return;
            std::vector<std::shared_ptr<Crew>> alive;
            {
                std::lock_guard guard(all.lock);
                for (auto& weak : all.owned)
                    if (auto crew = weak.lock()) alive.push_back(std::move(crew));
            }
            // An owner still alive never waits out the bound: its threads are ended first.
            for (auto& crew : alive) {
                if (crew->atProgramEnd_) crew->atProgramEnd_();
                crew->release();
            }
            std::unique_lock guard(all.lock);
            all.changed.wait_for(guard, all.bound, [&] { return all.released == 0; });
        });
    });
}

}  // namespace lumbra
