#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace lumbra {

// Finds the `claude` executable and builds the environment of a Claude Code child.
// The person's login shell is asked only after the fixed paths, and never for longer
// than `shellTimeLimit`; everything that may run it blocks, so call it off the main
// thread (or use the asynchronous `find`).
namespace ClaudeLocator {

inline constexpr std::chrono::seconds shellTimeLimit{10};

// The first usable `claude`: ~/.local/bin, ~/.claude/local, /usr/bin, /usr/local/bin,
// then what the login shell's `command -v claude` names. Nothing is cached.
std::optional<std::filesystem::path> find();
// The fixed paths alone: never runs the shell, so the main thread may call it.
std::optional<std::filesystem::path> findFixed();
// The same on a worker thread; `done` runs on the main thread.
void find(std::function<void(std::optional<std::filesystem::path>)> done);

// The agent's environment with the login shell's PATH (read once per program run)
// and LUMBRA=1.
std::map<std::string, std::string> environment();
// The same rule with the given login-shell PATH (absent: the agent's own stays).
std::map<std::string, std::string> environment(const std::optional<std::string>& shellPATH);

// The person's login shell: $SHELL, else the passwd entry, else /bin/sh.
std::string loginShell();
// The trimmed output of `command` run by the login shell (`-l -c`); nothing when the
// shell can't start, exits non-zero, prints nothing or outlives `limit` (then it is killed).
std::optional<std::string> runLoginShellCommand(const std::string& command,
                                                std::chrono::milliseconds limit = shellTimeLimit);
// The login shell's PATH, computed on first use by any thread and kept, absent or not.
const std::optional<std::string>& loginShellPATH();

// Whether `path` names a regular file that the current user may execute.
bool isExecutable(const std::filesystem::path& path);

}  // namespace ClaudeLocator

}  // namespace lumbra
