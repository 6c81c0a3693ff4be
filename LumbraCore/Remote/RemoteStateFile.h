#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Remote/RemoteState.h"

namespace lumbra {

// The agent's remote state file ("remote.json"), loaded once and saved after every
// change. It holds the paired phones and the computer's key, so a file that can't be
// read is never silently replaced: it is copied aside first, as
// "remote.unreadable-<seconds since 1970>.json", and while that copy can't be made the
// file is left as it is and every save says why. Main loop only.
class RemoteStateFile {
public:
    explicit RemoteStateFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    // The stored state; a fresh one when the file is missing or can't be read.
    RemoteState load();
    // Writes `state` atomically, owner-only; the reason when it couldn't.
    std::optional<std::string> save(const RemoteState& state);

private:
    std::filesystem::path path_;
    std::optional<std::string> unkept_;  // the bytes of an unreadable file not yet copied aside

    std::optional<std::string> keepUnreadable();
};

}  // namespace lumbra
