#pragma once

#include <filesystem>

namespace lumbra::FileViewer {

// Shows `path` selected in the desktop's file manager (its FileManager1 service), or
// opens its folder (a folder itself) when no file manager answers. Returns at once.
void reveal(const std::filesystem::path& path);

}  // namespace lumbra::FileViewer
