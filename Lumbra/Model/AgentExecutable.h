#pragma once

#include <filesystem>
#include <optional>

namespace lumbra {

// The agent program as the app finds and starts it.
namespace AgentExecutable {

// "lumbra-agent" beside this program (both installed in one bin/ folder), else in the
// build tree's "LumbraAgent" folder beside the app's own folder. Found from
// /proc/self/exe, never through PATH or the working directory. Throws
// std::runtime_error when there is none.
std::filesystem::path beside();

// Starts `executable` in the background, detached: a session of its own, adopted by the
// system rather than a child of this process, in "/", standard input from /dev/null and
// its output to `log` (appended) or /dev/null. Returns once it is started; throws
// std::runtime_error when it can't be.
void launchDetached(const std::filesystem::path& executable,
                    const std::optional<std::filesystem::path>& log = std::nullopt);

}  // namespace AgentExecutable

}  // namespace lumbra
