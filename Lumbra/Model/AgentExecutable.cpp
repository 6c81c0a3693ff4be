/*
 * Finds the agent program and starts it detached; both steps report failure by throwing, with a
 * message that names the cause.
 */
#include "Model/AgentExecutable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <glib.h>

namespace lumbra::AgentExecutable {

namespace {

// The regular-file test is needed because access with X_OK also succeeds on a folder that can be
// entered. A missing path gives false, not an exception.
bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path beside() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) throw std::runtime_error("can't tell where Lumbra itself is installed");
    auto folder = self.parent_path();
    // For /opt/app/bin/lumbra this tries /opt/app/bin/lumbra-agent, then
    // /opt/app/LumbraAgent/lumbra-agent.
    for (const auto& candidate : {folder / "lumbra-agent", folder.parent_path() / "LumbraAgent" / "lumbra-agent"})
        if (isExecutableFile(candidate)) return candidate;
    throw std::runtime_error("there is no lumbra-agent beside " + self.string());
}

void launchDetached(const std::filesystem::path& executable, const std::optional<std::filesystem::path>& log) {
    // The child starts in "/", so a relative path would no longer mean what it meant to the
    // caller.
    if (!executable.is_absolute()) throw std::runtime_error("the agent's path " + executable.string() + " is not absolute");
    int output = -1;
    if (log) {
        output = ::open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (output < 0) throw std::runtime_error("can't open " + log->string() + ": " + std::strerror(errno));
    }
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    // Output goes to /dev/null only without a log; otherwise both streams get the log's descriptor
    // below.
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL |
                                          (output < 0 ? G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL : 0));
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks through an intermediate child that
    // exits at once, so the agent is adopted by the system and never waits on us; the
    // setup runs in the agent's own process, which leaves our session and terminal.
    GError* error = nullptr;
    gboolean started = g_spawn_async_with_fds(
        "/", argv, nullptr, flags, [](gpointer) { ::setsid(); }, nullptr, nullptr, -1, output, output, &error);
    // The agent has its own copy by now, so ours is closed whether or not the start succeeded.
    if (output >= 0) ::close(output);
    if (!started) {
        std::string message = error ? error->message : "can't start " + program;
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
}

}  // namespace lumbra::AgentExecutable
