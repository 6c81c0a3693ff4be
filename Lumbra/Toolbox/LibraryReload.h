#pragma once

// The library pane's reload loop: scans the projects at once, then again every interval
// after each result, for as long as it runs. The scan reads the person's project folders,
// so it runs on a thread of its own, one scan at a time, and hands its result back on
// the main loop; what hasn't changed on disk since the last scan isn't read again, and a
// scan that finds what the one before found hands over nothing but the news that it
// ran, so a rescan of a library at rest costs little in either thread. Stopping or
// restarting ends the waiting, never a scan in progress: a result that arrives after a
// stop is still handed over (it is a true picture of the folders), and the loop it
// belonged to goes no further. Main loop only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Chat/LibraryEntry.h"
#include "Support/BackgroundQueue.h"

namespace lumbra {

class LibraryScan;

class LibraryReload {
public:
    static constexpr std::chrono::milliseconds defaultInterval{2000};

    // `order` gives the projects to scan, read afresh on the main loop before each scan;
    // `found` takes each scan's entries, or nothing when they are the ones the scan before
    // found.
    using Found = std::function<void(std::optional<std::vector<LibraryEntry>>)>;
    LibraryReload(std::function<std::vector<Project>()> order, Found found,
                  std::chrono::milliseconds interval = defaultInterval);
    ~LibraryReload();
    LibraryReload(const LibraryReload&) = delete;
    LibraryReload& operator=(const LibraryReload&) = delete;

    // Ends the running loop, if any, and starts a new one whose scan starts at once
    // (behind a scan still in progress).
    void start();
    void stop();
    bool running() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    // Used by one scan at a time on the queue's thread only.
    std::shared_ptr<LibraryScan> files_;
    BackgroundQueue queue_;

    void scan(unsigned loop);
};

}  // namespace lumbra
