#pragma once

#include <filesystem>
#include <optional>

namespace lumbra {

// Finding a folder's git repository and making one.
struct RepoCheck {
    // The nearest folder, the given one or an ancestor (taken lexically, links not
    // resolved), that holds an entry named ".git" (folder, file, or a link whose target exists).
    static std::optional<std::filesystem::path> root(const std::filesystem::path& folder);
    // Runs "/usr/bin/git init -q" in `folder`, with this program's standard streams.
    // Throws std::runtime_error when git can't be started or exits with a failure.
    static void initialize(const std::filesystem::path& folder);
};

}  // namespace lumbra
