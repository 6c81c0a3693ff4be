/*
 * Builds the list of places a resource folder may be, from the running program's path and the
 * configured prefix, and picks the first that exists on disk.
 */
#include "Support/ResourceFolder.h"

namespace lumbra::ResourceFolder {

std::optional<std::filesystem::path> executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

std::vector<std::filesystem::path> candidates(std::string_view name) {
    std::vector<std::filesystem::path> out;
    // Two parents up drops the program's name and its folder: /opt/x/bin/tool gives
    // /opt/x/share/lumbra/<name>.
    if (auto executable = executablePath())
        out.push_back((executable->parent_path().parent_path() / "share/lumbra" / name).lexically_normal());
    out.push_back(std::filesystem::path(LUMBRA_INSTALL_PREFIX) / "share/lumbra" / name);
    return out;
}

std::optional<std::filesystem::path> first(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code error;
        // With the error code passed, a candidate that can't be examined is skipped instead of
        // throwing.
        if (std::filesystem::is_directory(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace lumbra::ResourceFolder
