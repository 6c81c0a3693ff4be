// The host-mode agent at rest: its resident memory after start and after 20 finished
// chats (each opened, one turn answered by tools/fake-claude, closed), and how often its
// threads wake while nothing happens. Target: under 20 MB resident at rest.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <glib.h>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/AgentSocket.h"
#include "Agent/LineChannel.h"
#include "Support/UUID.h"
#include "common/ProcStatus.h"

extern char** environ;

using namespace lumbra;
using namespace std::chrono_literals;

namespace {

// Checks the condition, then turns GLib's default main context once without blocking, about every
// millisecond, so main-loop callbacks can run while the caller waits. Returns false when the
// timeout passes first.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Both counters are running totals, so a caller reads twice and subtracts.
long wakeups(pid_t pid) {
    return test::procStatus(pid, "voluntary_ctxt_switches", true) + test::procStatus(pid, "nonvoluntary_ctxt_switches", true);
}

void AgentAtRest(benchmark::State& state) {
    auto home = std::filesystem::temp_directory_path() / ("lumbra-bench-" + UUID::random().lowercase());
    std::filesystem::create_directories(home / ".local/bin");
    std::filesystem::create_directories(home / "project");
    std::filesystem::create_symlink(std::filesystem::path(LUMBRA_BUILD_DIR) / "tools/fake-claude/fake-claude",
                                    home / ".local/bin/claude");
    // The environment must be set before the spawn below, which passes environ on to the agent.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    unsetenv("FAKE_CLAUDE_SCRIPT");  // every user message gets a reply and a result
    unsetenv("FAKE_CLAUDE_LOG");

    std::string program = std::string(LUMBRA_BUILD_DIR) + "/LumbraAgent/lumbra-agent";
    // posix_spawn wants writable char pointers ending in a null entry; program owns the text and
    // has to outlive the call.
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    runUntil([] { return std::filesystem::exists(AgentSocket::path().parent_path() / "agent.pid"); });

    for (auto _ : state) {
        std::this_thread::sleep_for(1s);
        state.counters["rss_start_MB"] = test::procStatus(pid, "VmRSS") / 1024.0;

        auto channel = LineChannel<AgentEvent, AgentRequest>::connect(AgentSocket::path());
        std::vector<AgentEvent::Status> statuses;
        channel->setOnMessage([&](AgentEvent event) {
            if (auto* status = event.as<AgentEvent::Status>()) statuses.push_back(*status);
        });
        channel->start();
        Project project = Project::make(UUID::random(), "bench", (home / "project").string(), Date::now());
        int finished = 0;
        for (int i = 0; i < 20; ++i) {
            Chat chat = Chat::make(project.id, UUID::random().lowercase(), "Chat", Date::now());
            // Drops the previous chat's events, so each wait scans only what came since.
            statuses.clear();
            channel->send(AgentRequest{AgentRequest::Open{project, chat}});
            channel->send(AgentRequest{AgentRequest::Send{chat.id, "Hello " + std::to_string(i)}});
            // An idle status counts only after a working one for the same chat: idle, working,
            // idle is done at the third event, while a lone idle from before the turn is not.
            bool done = runUntil([&] {
                bool worked = false;
                for (const auto& status : statuses) {
                    if (status.chatID != chat.id) continue;
                    if (status.status == ChatStatus::working) worked = true;
                    if (worked && status.status == ChatStatus::idle) return true;
                }
                return false;
            });
            // A chat that runs into the 10 second timeout is left out of the count, and the loop
            // goes on to the next.
            if (done) ++finished;
            channel->send(AgentRequest{AgentRequest::Close{chat.id}});
        }
        // The callback refers to statuses, which is declared after channel and so would be
        // destroyed first; letting go of the channel here avoids that and leaves the agent without
        // this client for the measurements at rest.
        channel.reset();
        state.counters["chats_finished"] = finished;
        std::this_thread::sleep_for(2s);
        state.counters["rss_after_20_chats_MB"] = test::procStatus(pid, "VmRSS") / 1024.0;

        // The two readings stand 10 seconds apart, so their difference is already the count per 10
        // seconds.
        long before = wakeups(pid);
        std::this_thread::sleep_for(10s);
        state.counters["wakeups_per_10s_at_rest"] = static_cast<double>(wakeups(pid) - before);
        state.counters["threads"] = test::procStatus(pid, "Threads");
    }

    kill(pid, SIGTERM);
    int status = 0;
    // Waits for the agent to end before its home is deleted, so it can't still be using the
    // folder.
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(home);
}

}  // namespace

// One iteration only: a second would take its starting memory from an agent that has already
// served 20 chats. The fixed sleeps alone take 13 seconds.
BENCHMARK(AgentAtRest)->Iterations(1)->Unit(benchmark::kSecond);
