#include "AgentInstance.h"

#include <charconv>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/Paths.h"

namespace lumbra::AgentInstance {

namespace {

constexpr std::string_view executableName = "lumbra-agent";

std::filesystem::path procEntry(pid_t pid, const char* name) {
    return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

std::optional<pid_t> recordedPid(const std::filesystem::path& file) {
    auto text = readFile(file);
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.remove_suffix(1);
    pid_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 1) return std::nullopt;
    return pid;
}

}  // namespace

std::filesystem::path pidFile(const std::filesystem::path& socketPath) {
    return socketPath.parent_path() / "agent.pid";
}

bool isHostAgent(pid_t pid) {
    if (pid <= 1 || pid == getpid()) return false;
    struct stat info {};
    if (stat(procEntry(pid, "").c_str(), &info) != 0 || info.st_uid != geteuid()) return false;
    std::error_code error;
    std::string executable = std::filesystem::read_symlink(procEntry(pid, "exe"), error).string();
    if (error) return false;
    // A program replaced on disk while it runs (a rebuild, an update) reads so.
    constexpr std::string_view deleted = " (deleted)";
    if (executable.ends_with(deleted)) executable.resize(executable.size() - deleted.size());
    if (std::filesystem::path(executable).filename() != executableName) return false;
    auto arguments = readFile(procEntry(pid, "cmdline"));
    if (!arguments) return false;
    std::string_view rest = *arguments;
    while (!rest.empty()) {
        std::string_view argument = rest.substr(0, rest.find('\0'));
        if (argument == "--mcp") return false;
        rest.remove_prefix(std::min(rest.size(), argument.size() + 1));
    }
    return true;
}

void stopOlder(const std::filesystem::path& socketPath) {
    auto pid = recordedPid(pidFile(socketPath));
    if (pid && isHostAgent(*pid)) kill(*pid, SIGTERM);
}

void record(const std::filesystem::path& socketPath) {
    writeFileAtomically(pidFile(socketPath), std::to_string(getpid()) + "\n", 0600);
}

void forget(const std::filesystem::path& socketPath) {
    auto file = pidFile(socketPath);
    if (recordedPid(file) == getpid()) unlink(file.c_str());
}

}  // namespace lumbra::AgentInstance
