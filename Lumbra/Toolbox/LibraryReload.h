#pragma once

// The library pane's reload loop: scans the projects at once, then again every interval
// after each result, for as long as it runs. The scan reads the person's project folders,
// so each project is read on a thread of its own folder's (`FolderQueue`), one read of a
// project at a time, and the results are handed back together on the main loop; what
// hasn't changed on disk since the last read isn't read again, and a scan that finds
// what the one before found hands over nothing but the news that it ran, so a rescan of
// a library at rest costs little in either thread. A folder that doesn't answer (a
// network mount gone away) holds back only its own project: the scan waits for it a
// short while at most, then hands over the others' entries, and later scans pass it by
// until it answers; its answer is handed over as it comes. Stopping or restarting ends
// the waiting, never a read in progress: a result that arrives after a stop is still
// handed over (it is a true picture of the folders), and the loop it belonged to goes
// no further. Main loop only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Chat/LibraryEntry.h"

namespace lumbra {

class LibraryReload {
public:
    static constexpr std::chrono::milliseconds defaultInterval{2000};
    // How long a scan waits for a project's folder before it goes on without it.
    static constexpr std::chrono::milliseconds patience{1000};

    // `order` gives the projects to scan, read afresh on the main loop before each scan;
    // `found` takes each scan's entries, or nothing when they are the ones handed over
    // before. It is told also whenever `waiting` changes.
    using Found = std::function<void(std::optional<std::vector<LibraryEntry>>)>;
    LibraryReload(std::function<std::vector<Project>()> order, Found found,
                  std::chrono::milliseconds interval = defaultInterval);
    ~LibraryReload();
    LibraryReload(const LibraryReload&) = delete;
    LibraryReload& operator=(const LibraryReload&) = delete;

    // Ends the running loop, if any, and starts a new one whose scan starts at once
    // (passing by the projects whose reads are still in progress).
    void start();
    void stop();
    bool running() const;
    // The projects of the last scan, in its order, whose folders have kept a read
    // waiting longer than the patience and not answered since: what the entries hold of
    // them is their last answer, or nothing.
    std::vector<Project> waiting() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lumbra
