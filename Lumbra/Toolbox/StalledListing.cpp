/*
 * Keeps a calling thread asleep in 20 ms steps for as long as a file on disk says so. The path is
 * taken from the environment once, but the file is opened again on each round, so editing or
 * deleting it releases the waiters.
 */
#include "Toolbox/StalledListing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace lumbra {

StalledListing StalledListing::current() {
    StalledListing listing;
    if (const char* file = std::getenv("LUMBRA_TEST_STALLED_LISTING")) listing.file_ = file;
    return listing;
}

bool StalledListing::held(const std::vector<std::string>& names) const {
    if (file_.empty()) return false;
    std::ifstream file(file_);
    if (!file) return false;
    bool named = false;
    for (std::string line; std::getline(file, line);) {
        if (line.empty()) continue;
        if (std::find(names.begin(), names.end(), line) != names.end()) return true;
        named = true;
    }
    // Only blank lines, or none, hold everything; a file naming only others holds nothing here.
    return !named;
}

void StalledListing::waitFor(const std::filesystem::path& folder) const {
    waitForAny({folder.parent_path().filename().string()});
}

void StalledListing::waitForAny(const std::vector<std::string>& names) const {
    while (held(names)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace lumbra
