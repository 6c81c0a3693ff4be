#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumbra {

// For tests only: LUMBRA_TEST_STALLED_LISTING names a file while which the app's listings
// of canvas folders and its looks at plan files wait, as on a stalled disk: every
// canvas's and plan's, or, when the file names canvases or plan files (one a line), only
// theirs. Taken on the main loop as a listing is posted, and
// waited on by the listing's own thread.
class StalledListing {
public:
    // The switch as it is set now.
    static StalledListing current();

    // Whether the switch is set at all: a listing that is never held asks nothing more.
    bool on() const { return !file_.empty(); }
    // Waits while a listing of the canvas folder `folder` (its path ends in "/") is held.
    void waitFor(const std::filesystem::path& folder) const;
    // Waits while a listing of any of the canvases `names` is held: the library reads
    // them all.
    void waitForAny(const std::vector<std::string>& names) const;

private:
    std::string file_;

    bool held(const std::vector<std::string>& names) const;
};

}  // namespace lumbra
