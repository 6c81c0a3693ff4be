#include "Toolbox/LibraryReload.h"

#include <glibmm/main.h>

#include "Chat/LibraryScan.h"
#include "Support/MainThread.h"

namespace lumbra {

struct LibraryReload::State {
    std::function<std::vector<Project>()> order;
    Found found;
    std::chrono::milliseconds interval;
    unsigned loop = 0;  // the running loop's number; each start and stop moves on
    bool running = false;
    sigc::connection wait;
};

LibraryReload::LibraryReload(std::function<std::vector<Project>()> order, Found found,
                             std::chrono::milliseconds interval)
    : state_(std::make_shared<State>()), files_(std::make_shared<LibraryScan>()) {
    state_->order = std::move(order);
    state_->found = std::move(found);
    state_->interval = interval;
}

LibraryReload::~LibraryReload() { stop(); }

void LibraryReload::start() {
    stop();
    state_->running = true;
    scan(state_->loop);
}

void LibraryReload::stop() {
    state_->wait.disconnect();
    state_->running = false;
    ++state_->loop;
}

bool LibraryReload::running() const { return state_->running; }

void LibraryReload::scan(unsigned loop) {
    std::weak_ptr<State> weak = state_;
    // The scan's cache goes along: a scan still running when the reload is gone finishes with it.
    queue_.post([projects = state_->order(), files = files_, weak, loop, this] {
        auto entries = files->changes(projects);
        runOnMain([weak, loop, this, entries = std::move(entries)]() mutable {
            // The reload (and its owner) may be gone by now.
            auto state = weak.lock();
            if (!state) return;
            state->found(std::move(entries));
            if (!state->running || state->loop != loop) return;
            state->wait = Glib::signal_timeout().connect(
                [this, loop] {
                    scan(loop);
                    return false;
                },
                unsigned(state->interval.count()));
        });
    });
}

}  // namespace lumbra
