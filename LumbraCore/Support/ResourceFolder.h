#pragma once

// Finding a folder of resources shipped beside the programs under share/lumbra/, from
// the running executable: never from the working directory or PATH.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lumbra::ResourceFolder {

// This program's own absolute path; absent when the system can't tell.
std::optional<std::filesystem::path> executablePath();

// Where the resource folder `name` is looked for, in order: share/lumbra/`name` beside
// the executable's folder (the build tree keeps every program one folder below its
// root and its resources in share/lumbra; an installed program lives in bin/ beside
// share/), then under the install prefix this build was configured with.
std::vector<std::filesystem::path> candidates(std::string_view name);

// The first candidate that is a folder; absent when none is.
std::optional<std::filesystem::path> first(const std::vector<std::filesystem::path>& candidates);

}  // namespace lumbra::ResourceFolder
