#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Chat/LibraryEntry.h"

namespace lumbra {

// The canvases and plans of the person's projects, read again and again while the
// library is on screen: what hasn't changed on disk since the last read isn't read
// again. A folder is listed again when its stamp moved (making, removing or renaming an
// entry in it moves its modification and change times); a board or plan is read again
// when its stamp moved (a rewrite moves its change time, whatever its modification time
// is set to, and a replacement comes with an inode of its own). A stamp taken so soon
// after a change that another change could fall in the same tick of the file system's
// clock is no proof of anything: such a folder or file is read again next time. A fresh
// scan reads everything. One owner, one read at a time, on any one thread.
class LibraryScan {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit LibraryScan(Clock now = std::chrono::system_clock::now);
    ~LibraryScan();
    LibraryScan(const LibraryScan&) = delete;
    LibraryScan& operator=(const LibraryScan&) = delete;

    // Each project's entries (newest first), one project after the other, as a fresh read
    // finds them. Never fails.
    std::vector<LibraryEntry> items(const std::vector<Project>& projects);
    // The same, or nothing when they are the ones the last scan found: a rescan of a
    // library at rest costs the stamps it takes, and no list is made of it.
    std::optional<std::vector<LibraryEntry>> changes(const std::vector<Project>& projects);
    // The folders listed and files read by the last call to `items` or `changes`.
    std::size_t reads() const;

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

}  // namespace lumbra
