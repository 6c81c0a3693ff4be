#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

// One start of Claude Code: what to run, where, and for which session.
struct ClaudeLaunch {
    std::filesystem::path executable;
    std::filesystem::path directory;
    std::string sessionID;
    bool resume = false;
    std::string permissionMode;
    std::optional<std::string> appendSystemPrompt;
    std::vector<std::string> mcpConfigs;
    bool partialMessages = false;

    // The child's argument vector, without the program; values pass unchanged, as
    // separate arguments, never through a shell.
    std::vector<std::string> arguments() const;

    friend bool operator==(const ClaudeLaunch&, const ClaudeLaunch&) = default;
};

}  // namespace lumbra
