#pragma once

#include <filesystem>
#include <optional>

#include <sys/types.h>

namespace lumbra {

// The one-agent rule, newest wins: the host-mode agent records its process id in
// "agent.pid" beside the agent socket, and a starting host asks the recorded one to end.
namespace AgentInstance {

// "agent.pid" in the folder of `socketPath`.
std::filesystem::path pidFile(const std::filesystem::path& socketPath);

// Held by a starting host from before it looks for an older one until it has recorded
// itself, so that of hosts started together each finds the one before it and exactly one
// is left. An exclusive lock (flock) on "agent.lock" beside the socket, whose folder must
// exist; released when the object goes (or the process ends, however).
class StartLock {
public:
    explicit StartLock(const std::filesystem::path& socketPath);
    ~StartLock();
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_ = -1;
};

// The process recorded beside `socketPath`, when that is another running host-mode agent.
std::optional<pid_t> otherHost(const std::filesystem::path& socketPath);

// Whether `pid` is another running host-mode agent of this user: its executable is a
// "lumbra-agent" and it was not started with "--mcp". A pid file left behind by an
// agent that ended, whose number now belongs to another program, names none.
bool isHostAgent(pid_t pid);

// Sends SIGTERM to the agent recorded beside `socketPath` when it is another host-mode
// agent of this user; anything else is left alone. Does not wait for it.
void stopOlder(const std::filesystem::path& socketPath);

// Records this process beside `socketPath`; its folder must exist. Throws
// std::runtime_error when the file can't be written.
void record(const std::filesystem::path& socketPath);

// Removes the record when it still names this process (a newer agent may have
// replaced it).
void forget(const std::filesystem::path& socketPath);

}  // namespace AgentInstance

}  // namespace lumbra
