#pragma once

// The lumbra-agent program of this build, run as a child process.

#include <sys/wait.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Agent/AgentSocket.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

namespace lumbra::test {

inline std::string agentProgram() { return buildPath("LumbraAgent/lumbra-agent").string(); }

// Where the host-mode agent records itself.
inline std::filesystem::path agentPidFile() { return AgentSocket::path().parent_path() / "agent.pid"; }

// Whether `host` serves: it records itself once it listens.
inline bool serves(const ChildProcess& host) {
    return runLoopUntil([&] { return readFile(agentPidFile()) == std::to_string(host.pid()) + "\n"; });
}

// A host-mode agent of the isolated data folder, once it serves; `log` gets its output.
inline std::unique_ptr<ChildProcess> startHostAgent(const std::filesystem::path& log) {
    auto host = std::make_unique<ChildProcess>(std::vector<std::string>{agentProgram()}, environmentWith({}), log);
    EXPECT_TRUE(serves(*host));
    return host;
}

// The exit status of `process` once it ends within `timeout`, the main loop running
// meanwhile; absent while it runs or when a signal ended it.
inline std::optional<int> exitStatus(ChildProcess& process, std::chrono::milliseconds timeout = eventWait) {
    runLoopUntil([&] { return process.waitFor(std::chrono::milliseconds(0)).has_value(); }, timeout);
    auto status = process.waitFor(std::chrono::milliseconds(0));
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

}  // namespace lumbra::test
