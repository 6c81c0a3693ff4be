#pragma once

// The host agent that an app started detached records in its data folder: no child of
// the test or bench that started the app, so it is found by that record and ended.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/TestSupport.h"

namespace lumbra::test {

// The process recorded in `pidFile` (the data folder's "agent.pid"), if any.
inline std::optional<pid_t> recordedAgent(const std::filesystem::path& pidFile) {
    auto text = readFile(pidFile);
    if (text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
}

// Whether `pid` is a running (not ended, not zombie) lumbra-agent.
inline bool isRunningAgent(pid_t pid) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || exe.filename() != "lumbra-agent") return false;
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Ends the agent `pid` when it is one: SIGTERM, then SIGKILL when it is still there after
// a generous wait (an agent asked to end first waits for its chats' Claude Code).
// `pause` waits a little (a test keeps its main loop running meanwhile).
inline void endAgent(pid_t pid, const std::function<void()>& pause = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}) {
    auto waitUntilGone = [&] {
        auto deadline = std::chrono::steady_clock::now() + eventWait;
        while (isRunningAgent(pid)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pause();
        }
        return true;
    };
    if (!isRunningAgent(pid)) return;
    kill(pid, SIGTERM);
    if (waitUntilGone()) return;
    kill(pid, SIGKILL);
    waitUntilGone();
}

}  // namespace lumbra::test
