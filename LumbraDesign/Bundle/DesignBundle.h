#pragma once

// The design resource folder, share/lumbra/LumbraDesign: "Fonts" with the font files of
// the three design families, "Icons" with the icon SVGs, "Styles" with the component
// style sheet. Found once per process from the running executable.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumbra::DesignBundle {

inline constexpr std::string_view folderName = "LumbraDesign";

// The folder, found on first use and kept. Without one the program stops with "unable
// to find bundle named LumbraDesign_LumbraDesign": the app can't draw without it.
const std::filesystem::path& path();

// `name` inside the folder when it exists there.
std::optional<std::filesystem::path> resource(std::string_view name);

}  // namespace lumbra::DesignBundle
