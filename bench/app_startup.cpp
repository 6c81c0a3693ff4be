// How long the app takes to show itself: from starting the `lumbra` process to the first
// drawn frame of its main window (its LUMBRA_TRACE line), on a private X display, over
// a workspace of 50 projects and 2,000 started chats, with the agent already running
// as it does from login. With an empty workspace for comparison: what GTK, the display
// and the design system cost before any of the person's data.
// Target: under 400 ms with the full workspace. The counter cpu_ms is the processor time
// the app used up to that frame, all its threads: the figure that holds on a busy
// machine, where the wall time also counts waiting for a processor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "Agent/AgentSocket.h"
#include "Chat/Workspace.h"
#include "common/ChildProcess.h"
#include "common/RecordedAgent.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

void writeWorkspace(const std::filesystem::path& folder, int projects) {
    Workspace workspace;
    auto now = Date::now();
    for (int p = 0; p < projects; ++p) {
        auto path = folder / "projects" / ("project-" + std::to_string(p));
        std::filesystem::create_directories(path);
        auto project = Project::make(UUID::random(), path.filename().string(), path.string(), now.adding(-60.0 * p));
        workspace.projects.push_back(project);
        for (int c = 0; c < 40; ++c) {
            auto chat = Chat::make(project.id, UUID::random().lowercase(),
                                   "Chat " + std::to_string(c) + " about " + project.name, now.adding(-60.0 * c - p));
            chat.started = true;
            workspace.chats.push_back(chat);
        }
    }
    workspace.save(Workspace::defaultURL());
}

// User and system time of all the process's threads so far.
double processorMilliseconds(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (utime, stime) counted from the state, field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void StartToFirstFrame(benchmark::State& state) {
    auto folder = std::filesystem::temp_directory_path() / ("lumbra-bench-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The fixture, the agent and the app all live in this folder.
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    writeWorkspace(folder, static_cast<int>(state.range(0)));
    {
        VirtualDisplay display(folder);
        ChildProcess agent({std::string(LUMBRA_BUILD_DIR) + "/LumbraAgent/lumbra-agent"}, environmentWith({}),
                           folder / "agent.log");
        if (!waitUntil([] { return std::filesystem::exists(AgentSocket::path()); }, 20s)) {
            state.SkipWithError("the agent never served");
            return;
        }
        auto env = display.environment();
        env.push_back("LUMBRA_TRACE=1");
        auto log = folder / "app.log";
        double processor = 0;
        for (auto _ : state) {
            std::filesystem::remove(log);
            auto start = std::chrono::steady_clock::now();
            ChildProcess app({std::string(LUMBRA_BUILD_DIR) + "/Lumbra/lumbra"}, env, log);
            bool drawn = waitUntil(
                [&] { return readFile(log).find("[app] first frame of the main window") != std::string::npos; }, 30s);
            auto elapsed = std::chrono::steady_clock::now() - start;
            processor += processorMilliseconds(app.pid());
            if (!drawn) {
                state.SkipWithError("the main window was never drawn");
                break;
            }
            state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
            app.signal(SIGTERM);
            app.waitFor(10s);
        }
        state.counters["cpu_ms"] = benchmark::Counter(processor, benchmark::Counter::kAvgIterations);
    }
    // Should an app have started an agent of its own, it ends here too.
    if (auto recorded = recordedAgent(AgentSocket::path().parent_path() / "agent.pid")) endAgent(*recorded);
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(StartToFirstFrame)->ArgName("projects")->Arg(50)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
