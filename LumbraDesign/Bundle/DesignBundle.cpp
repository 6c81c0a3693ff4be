/*
 * Finds the design resource folder among its candidate places and looks names up inside it. A
 * lookup goes through the same kept path, so whichever call comes first does the search.
 */
#include "Bundle/DesignBundle.h"

#include <cstdio>
#include <cstdlib>

#include "Support/ResourceFolder.h"

namespace lumbra::DesignBundle {

const std::filesystem::path& path() {
    static const std::filesystem::path folder = [] {
        auto found = ResourceFolder::first(ResourceFolder::candidates(folderName));
        if (!found) {
            std::fputs("unable to find bundle named LumbraDesign_LumbraDesign\n", stderr);
            std::abort();
        }
        return *found;
    }();
    return folder;
}

std::optional<std::filesystem::path> resource(std::string_view name) {
    auto candidate = path() / name;
    // With an error code `exists` doesn't throw; a failed check counts as absent.
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return std::nullopt;
    return candidate;
}

}  // namespace lumbra::DesignBundle
