/*
 * Finds and ends the agent that a pid file beside the socket names, and guards the handover
 * between two hosts with a file lock. The pid file alone proves nothing, since its number may have
 * passed to another program, so otherHost checks the process in /proc before stopOlder signals it.
 * A starting host takes the StartLock, calls stopOlder, and calls record once it serves; forget
 * undoes the record at its end.
 */
#include "AgentInstance.h"

#include <charconv>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Support/Paths.h"

namespace lumbra::AgentInstance {

namespace {

constexpr std::string_view executableName = "lumbra-agent";

std::filesystem::path procEntry(pid_t pid, const char* name) {
    return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

// Reads "4321\n" as 4321, and "43x", an empty file or an overflowing number as absent. Values up
// to 1 are refused too, because kill takes 0 and negative numbers as groups of processes.
std::optional<pid_t> recordedPid(const std::filesystem::path& file) {
    auto text = readFile(file, nullptr, 64);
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
    // The owner of a process's /proc folder is normally its effective user, so agents of other
    // users are ruled out here.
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
    // Arguments in cmdline end with a NUL: "lumbra-agent\0--mcp\0" loses 13 characters, then gives
    // "--mcp". The min keeps a last argument without its NUL from overrunning the text.
    while (!rest.empty()) {
        std::string_view argument = rest.substr(0, rest.find('\0'));
        if (argument == "--mcp") return false;
        rest.remove_prefix(std::min(rest.size(), argument.size() + 1));
    }
    return true;
}

StartLock::StartLock(const std::filesystem::path& socketPath) {
    auto file = socketPath.parent_path() / "agent.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    // A host holds it only while it starts; one that hangs there must not keep the next
    // from starting at all.
    for (int tries = 0; tries < 1000; ++tries) {
        // Tried without blocking, 1000 times 10 ms apart, so about ten seconds at most; after that
        // the host starts without the lock.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        ::usleep(10'000);
    }
    ::close(fd_);
    fd_ = -1;
}

StartLock::~StartLock() {
    // Closing the descriptor releases the lock; the file itself stays for the next host.
    if (fd_ >= 0) ::close(fd_);
}

std::optional<pid_t> otherHost(const std::filesystem::path& socketPath) {
    auto pid = recordedPid(pidFile(socketPath));
    if (pid && isHostAgent(*pid)) return pid;
    return std::nullopt;
}

void stopOlder(const std::filesystem::path& socketPath) {
    if (auto pid = otherHost(socketPath)) kill(*pid, SIGTERM);
}

void record(const std::filesystem::path& socketPath) {
    writeFileAtomically(pidFile(socketPath), std::to_string(getpid()) + "\n", 0600);
}

void forget(const std::filesystem::path& socketPath) {
    auto file = pidFile(socketPath);
    // An absent or unreadable record never equals the process id, so nothing is removed then.
    if (recordedPid(file) == getpid()) unlink(file.c_str());
}

}  // namespace lumbra::AgentInstance
