// How long the app takes to show itself: from starting the `lumbra` process to the first
// drawn frame of its main window (its LUMBRA_TRACE line), on a private X display, over
// a workspace of 50 projects and 2,000 started chats, with the agent already running
// as it does from login. With an empty workspace for comparison: what GTK, the display
// and the design system cost before any of the person's data.
// Target: under 400 ms with the full workspace. The counter cpu_ms is the processor time
// the app used up to that frame, all its threads: the figure that holds on a busy
// machine, where the wall time also counts waiting for a processor.
//
// StartWithCanvases: the same over one project holding that many canvases of a board each
// (the library's entries): the window shows as fast with 600 as with 6.
//
// FirstFrameAgainstFloor holds the app to the floor: `startup-floor`, a bare libadwaita
// window of about the main window's shape, started the same way on the same display,
// the two alternating, five starts each. Target: the app's median within 1.2 times the
// floor's (the counter ratio). It prints the median time of each of the app's start-up
// steps, so a slow start shows where it went.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Agent/AgentSocket.h"
#include "Chat/ProjectFolder.h"
#include "Chat/Workspace.h"
#include "ProcessorTime.h"
#include "common/ChildProcess.h"
#include "common/RecordedAgent.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

void writeWorkspace(const std::filesystem::path& folder, int projects, int canvases) {
    Workspace workspace;
    auto now = Date::now();
    for (int p = 0; p < projects; ++p) {
        auto path = folder / "projects" / ("project-" + std::to_string(p));
        std::filesystem::create_directories(path);
        auto project = Project::make(UUID::random(), path.filename().string(), path.string(), now.adding(-60.0 * p));
        workspace.projects.push_back(project);
        for (int c = 0; c < (p == 0 ? canvases : 0); ++c) {
            auto board = ProjectFolder(path).canvases() / ("Canvas " + std::to_string(c)) / "R1A Screen.html";
            std::filesystem::create_directories(board.parent_path());
            writeFile(board, "<!doctype html><h1>Screen " + std::to_string(c) + "</h1>");
        }
        for (int c = 0; c < 40; ++c) {
            auto chat = Chat::make(project.id, UUID::random().lowercase(),
                                   "Chat " + std::to_string(c) + " about " + project.name, now.adding(-60.0 * c - p));
            chat.started = true;
            workspace.chats.push_back(chat);
        }
    }
    workspace.save(Workspace::defaultURL());
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A temp home with the workspace, a private display and the agent serving, as at login.
class StartupHome {
public:
    explicit StartupHome(int projects, int canvases = 0)
        : folder_(std::filesystem::temp_directory_path() / ("lumbra-bench-startup-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder_);
        // The fixture, the agent and the app all live in this folder.
        setenv("HOME", folder_.c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        writeWorkspace(folder_, projects, canvases);
        display_.emplace(folder_);
        agent_.emplace(std::vector<std::string>{std::string(LUMBRA_BUILD_DIR) + "/LumbraAgent/lumbra-agent"},
                       environmentWith({}), folder_ / "agent.log");
        serving_ = waitUntil([] { return std::filesystem::exists(AgentSocket::path()); }, 20s);
    }
    ~StartupHome() {
        agent_.reset();
        // Should an app have started an agent of its own, it ends here too.
        if (auto recorded = recordedAgent(AgentSocket::path().parent_path() / "agent.pid")) endAgent(*recorded);
        display_.reset();
        std::filesystem::remove_all(folder_);
    }

    bool serving() const { return serving_; }

    // One start of `program` until its trace shows `last`, then ended: the milliseconds
    // from its start to each trace line with `prefix` as first seen, and the processor
    // time it used until then. Empty when `last` never came.
    struct Run {
        std::vector<std::pair<std::string, double>> steps;
        double ms = 0, cpuMs = 0;
    };
    std::optional<Run> start(const std::string& program, const std::string& prefix, const std::string& last) {
        auto env = display_->environment();
        env.push_back("LUMBRA_TRACE=1");
        auto log = folder_ / "startup.log";
        std::filesystem::remove(log);
        Run run;
        auto begun = std::chrono::steady_clock::now();
        ChildProcess child({program}, env, log);
        bool drawn = waitUntil(
            [&] {
                auto now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
                std::istringstream lines(readFile(log));
                std::size_t seen = 0;
                for (std::string line; std::getline(lines, line);) {
                    if (line.rfind(prefix, 0) != 0) continue;
                    if (++seen > run.steps.size()) run.steps.emplace_back(line.substr(prefix.size()), now);
                    if (line == prefix + last) return true;
                }
                return false;
            },
            30s);
        run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        run.cpuMs = lumbra::bench::processorMilliseconds(child.pid());
        child.signal(SIGTERM);
        child.waitFor(10s);
        if (!drawn) return std::nullopt;
        return run;
    }

private:
    std::filesystem::path folder_;
    std::optional<VirtualDisplay> display_;
    std::optional<ChildProcess> agent_;
    bool serving_ = false;
};

const std::string appProgram = std::string(LUMBRA_BUILD_DIR) + "/Lumbra/lumbra";
const std::string floorProgram = std::string(LUMBRA_BUILD_DIR) + "/bench/startup-floor";
const std::string appFirstFrame = "first frame of the main window";

void StartToFirstFrame(benchmark::State& state) {
    StartupHome home(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!home.serving()) return state.SkipWithError("the agent never served");
    double processor = 0;
    for (auto _ : state) {
        auto run = home.start(appProgram, "[app] ", appFirstFrame);
        if (!run) return state.SkipWithError("the main window was never drawn");
        processor += run->cpuMs;
        state.SetIterationTime(run->ms / 1000.0);
    }
    state.counters["cpu_ms"] = benchmark::Counter(processor, benchmark::Counter::kAvgIterations);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median time from a program's start to each of its steps, in the order they came.
class StepTimes {
public:
    void add(const StartupHome::Run& run) {
        for (const auto& [step, ms] : run.steps) {
            if (std::find(order_.begin(), order_.end(), step) == order_.end()) order_.push_back(step);
            times_[step].push_back(ms);
        }
    }
    void print(const char* program) {
        std::fprintf(stderr, "Median ms from the start of %s to each step:\n", program);
        for (const auto& step : order_) std::fprintf(stderr, "  %7.0f  %s\n", median(times_[step]), step.c_str());
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> times_;
};

void FirstFrameAgainstFloor(benchmark::State& state) {
    StartupHome home(50);
    if (!home.serving()) return state.SkipWithError("the agent never served");
    constexpr int starts = 5;
    std::vector<double> app, floor, appCpu, floorCpu;
    StepTimes appSteps, floorSteps;
    for (auto _ : state) {
        for (int i = 0; i < starts; ++i) {
            // Which goes first alternates too, so neither always follows the other's exit.
            for (bool appNow : {i % 2 == 0, i % 2 != 0}) {
                auto run = appNow ? home.start(appProgram, "[app] ", appFirstFrame)
                                  : home.start(floorProgram, "[floor] ", "first frame");
                if (!run) return state.SkipWithError(appNow ? "the main window was never drawn" : "the floor was never drawn");
                (appNow ? app : floor).push_back(run->ms);
                (appNow ? appCpu : floorCpu).push_back(run->cpuMs);
                (appNow ? appSteps : floorSteps).add(*run);
            }
        }
        state.SetIterationTime(median(app) / 1000.0);
    }
    appSteps.print("lumbra");
    floorSteps.print("the floor");
    state.counters["lumbra_ms"] = median(app);
    state.counters["floor_ms"] = median(floor);
    state.counters["ratio"] = median(app) / median(floor);
    state.counters["lumbra_cpu_ms"] = median(appCpu);
    state.counters["floor_cpu_ms"] = median(floorCpu);
}

}  // namespace

BENCHMARK(StartToFirstFrame)->ArgNames({"projects", "canvases"})->Args({50, 0})->Args({0, 0})->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(StartToFirstFrame)->Name("StartWithCanvases")->ArgNames({"projects", "canvases"})->Args({1, 6})->Args({1, 600})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FirstFrameAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
