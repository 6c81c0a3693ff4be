#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace lumbra::FileViewer {

// Shows `path` selected in the desktop's file manager (its FileManager1 service), or
// opens its folder (a folder itself) when no file manager answers. Returns at once, the
// path looked at off the main loop; `done` hears later whether either worked.
void reveal(const std::filesystem::path& path, std::function<void(bool shown)> done = {});
// What the caller's toast says when `name` could not be shown.
inline std::string notShown(const std::string& name) { return "Couldn't show " + name + " in Files"; }

}  // namespace lumbra::FileViewer
