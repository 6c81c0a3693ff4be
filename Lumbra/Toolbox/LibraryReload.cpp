#include "Toolbox/LibraryReload.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include <glibmm/main.h>

#include "Chat/CanvasFiles.h"
#include "Chat/LibraryScan.h"
#include "Chat/ProjectFolder.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "Toolbox/StalledListing.h"

namespace lumbra {

struct LibraryReload::State : std::enable_shared_from_this<State> {
    // One project's reads.
    struct Folder {
        // Used by one read at a time, on the read's thread only.
        std::shared_ptr<LibraryScan> files = std::make_shared<LibraryScan>();
        std::vector<LibraryEntry> entries;  // of its last answer
        bool reading = false;
        bool late = false;  // the read under way has waited longer than the patience
        // Set by the read's thread as it ends: an answer still on its way to a busy main
        // loop came in time.
        std::shared_ptr<std::atomic<bool>> ended;
    };

    std::function<std::vector<Project>()> order;
    Found found;
    std::chrono::milliseconds interval;
    unsigned loop = 0;  // the running loop's number; each start and stop moves on
    bool running = false;
    sigc::connection wait, patienceTimer;
    std::map<UUID, Folder> folders;  // by project
    std::vector<Project> projects;   // of the last scan, in its order
    std::set<UUID> round;            // the reads the open scan waits for
    bool roundOpen = false;
    bool changed = false;            // an answer changed entries since the last hand-over
    std::vector<UUID> handed;        // the projects of the last hand-over, in order

    void scan(unsigned at) {
        projects = order();
        std::set<UUID> listed;
        for (const auto& project : projects) listed.insert(project.id);
        std::erase_if(folders, [&](const auto& folder) { return !folder.second.reading && !listed.contains(folder.first); });
        round.clear();
        for (const auto& project : projects) {
            auto& folder = folders[project.id];
            if (!folder.reading)
                read(project, folder);
            else if (!folder.late)
                round.insert(project.id);  // begun before a restart: waited on as a new one is
        }
        if (round.empty()) return finish(at);
        roundOpen = true;
        patienceTimer = Glib::signal_timeout().connect(
            [weak = weak_from_this(), at] {
                if (auto state = weak.lock()) {
                    for (const auto& id : state->round)
                        if (auto& folder = state->folders[id]; !folder.ended->load()) folder.late = true;
                    if (!state->roundWaits()) state->finish(at);
                }
                return false;
            },
            unsigned(LibraryReload::patience.count()));
    }

    void read(const Project& project, Folder& folder) {
        folder.reading = true;
        folder.ended = std::make_shared<std::atomic<bool>>(false);
        round.insert(project.id);
        FolderQueue::projects().post(project.path, [files = folder.files, ended = folder.ended, project,
                                                    weak = weak_from_this(), stalled = StalledListing::current()] {
            if (stalled.on()) stalled.waitForAny(CanvasFiles::canvases(ProjectFolder(project.path)));
            auto entries = files->changes({project});
            *ended = true;
            runOnMain([weak, id = project.id, entries = std::move(entries)]() mutable {
                // The reload (and its owner) may be gone by now.
                if (auto state = weak.lock()) state->answered(id, std::move(entries));
            });
        });
    }

    void answered(const UUID& id, std::optional<std::vector<LibraryEntry>> entries) {
        if (auto folder = folders.find(id); folder != folders.end()) {
            folder->second.reading = false;
            folder->second.late = false;
            if (entries) {
                folder->second.entries = std::move(*entries);
                changed = true;
            }
        }
        round.erase(id);
        // A late answer, or one after a stop, is handed over as it comes.
        if (!roundOpen)
            handOver();
        else if (!roundWaits())
            finish(loop);
    }

    // Whether the open scan still waits for a read: one that hasn't outrun the patience.
    bool roundWaits() {
        return std::ranges::any_of(round, [&](const UUID& id) { return !folders[id].late; });
    }

    void finish(unsigned at) {
        patienceTimer.disconnect();
        roundOpen = false;
        round.clear();
        handOver();
        if (!running || loop != at) return;
        wait = Glib::signal_timeout().connect(
            [weak = weak_from_this(), at] {
                if (auto state = weak.lock()) state->scan(at);
                return false;
            },
            unsigned(interval.count()));
    }

    void handOver() {
        std::vector<UUID> ids;
        for (const auto& project : projects) ids.push_back(project.id);
        if (!changed && ids == handed) return found(std::nullopt);
        changed = false;
        handed = std::move(ids);
        std::vector<LibraryEntry> all;
        for (const auto& project : projects)
            if (auto folder = folders.find(project.id); folder != folders.end())
                all.insert(all.end(), folder->second.entries.begin(), folder->second.entries.end());
        found(std::move(all));
    }
};

LibraryReload::LibraryReload(std::function<std::vector<Project>()> order, Found found,
                             std::chrono::milliseconds interval)
    : state_(std::make_shared<State>()) {
    state_->order = std::move(order);
    state_->found = std::move(found);
    state_->interval = interval;
}

LibraryReload::~LibraryReload() { stop(); }

void LibraryReload::start() {
    stop();
    state_->running = true;
    state_->scan(state_->loop);
}

void LibraryReload::stop() {
    state_->wait.disconnect();
    state_->patienceTimer.disconnect();
    state_->roundOpen = false;
    state_->round.clear();
    state_->running = false;
    ++state_->loop;
}

bool LibraryReload::running() const { return state_->running; }

std::vector<Project> LibraryReload::waiting() const {
    std::vector<Project> late;
    for (const auto& project : state_->projects)
        if (auto folder = state_->folders.find(project.id);
            folder != state_->folders.end() && folder->second.reading && folder->second.late)
            late.push_back(project);
    return late;
}

}  // namespace lumbra
