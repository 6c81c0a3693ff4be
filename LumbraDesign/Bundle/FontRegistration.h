#pragma once

// Registers the font files of one folder for this process only (fontconfig application
// fonts), once: the first run does the work, every later run returns its result.

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace lumbra {

class FontRegistration {
public:
    explicit FontRegistration(std::optional<std::filesystem::path> folder);

    // True when at least one .ttf or .otf file was found and handed to fontconfig,
    // whatever fontconfig made of it; false without a folder or with none.
    bool run();

    // The folder's immediate entries whose extension is exactly "ttf" or "otf" (upper
    // case doesn't count), in listing order; empty when it can't be listed.
    static std::vector<std::filesystem::path> fontFiles(const std::filesystem::path& folder);

private:
    std::optional<std::filesystem::path> folder_;
    std::once_flag once_;
    bool result_ = false;
};

}  // namespace lumbra
