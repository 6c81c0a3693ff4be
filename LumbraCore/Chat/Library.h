#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Chat/LibraryEntry.h"

namespace lumbra {

// The canvases and plans of the person's projects, read afresh from disk on each call
// (`LibraryScan` reads again only what changed).
struct Library {
    // How much of a plan file the listing reads for its title: the rest of a plan, however
    // long, is never read.
    static constexpr std::size_t previewBytes = 64u << 10;

    // Each project's entries (newest first), one project after the other. Never fails.
    static std::vector<LibraryEntry> items(const std::vector<Project>& projects);
    static std::vector<LibraryEntry> items(const Project& project);

    // Copies a canvas or plan into `target` and gives the copy's name there (x.md, then
    // x-2.md, x-3.md…; canvases as canvas creation names them). The entry must really be
    // a canvas or plan of one of `projects`, else it throws before writing anything;
    // file system errors throw std::runtime_error.
    static std::string copy(const LibraryEntry& entry, const Project& target, const std::vector<Project>& projects);
};

}  // namespace lumbra
