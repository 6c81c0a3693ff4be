// What the app costs while something on screen moves and nothing else happens, on a
// private X display (its GL is Mesa's software rasteriser, as in a virtual machine or a
// remote desktop without 3D): the processor time of all the app's threads over 10 s,
// in cores (1.0 is one core kept busy), while
//  - PermissionWaits: a Bash permission card waits for the person (its pulse);
//  - ToolRuns: Claude Code runs a tool (the working spinner);
// each with the renderer the app chooses on this display (`choice`) and with
// GSK_RENDERER=gl, the person's override. SpinnerFloor measures the same way
// `startup-floor --spinner`, a bare libadwaita window whose one GtkSpinner spins, under
// GTK's cairo and GL renderers: the app's figures come beside the floor's cairo figure
// of the same run (floorCores) and as a ratio of it. Target: with the app's choice,
// within a few times the floor's cairo figure, as far below its GL figure as the floor's.
// Each measure starts afresh: a temp home, a display, the agent, then the app once the
// chat is in its state, 3 s for the window to settle, then 10 s measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentSocket.h"
#include "Chat/RepoCheck.h"
#include "Chat/Workspace.h"
#include "ProcessorTime.h"
#include "Support/Coding.h"
#include "common/ChildProcess.h"
#include "common/FakeClaude.h"
#include "common/RecordedAgent.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

constexpr auto settle = 3s;
constexpr auto measured = 10s;

// The floor's figure under cairo, once measured in this run.
std::optional<double> floorCairoCores;

// Whether the log at `path` has the line `line`.
bool hasLine(const std::filesystem::path& path, const std::string& line) {
    std::istringstream lines(readFile(path));
    for (std::string seen; std::getline(lines, seen);)
        if (seen == line) return true;
    return false;
}

// The line of the log at `path` that starts with `prefix`, without it.
std::string lineAfter(const std::filesystem::path& path, const std::string& prefix) {
    std::istringstream lines(readFile(path));
    for (std::string seen; std::getline(lines, seen);)
        if (seen.rfind(prefix, 0) == 0) return seen.substr(prefix.size());
    return {};
}

// The cores `pid` keeps busy over `measured`, after `settle`.
double coresOver(pid_t pid) {
    std::this_thread::sleep_for(settle);
    double before = bench::processorMilliseconds(pid);
    auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measured);
    double after = bench::processorMilliseconds(pid);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    return (after - before) / 1000.0 / seconds;
}

std::vector<std::string> withRenderer(std::vector<std::string> env, const std::optional<std::string>& renderer) {
    std::erase_if(env, [](const std::string& entry) { return entry.rfind("GSK_RENDERER=", 0) == 0; });
    if (renderer) env.push_back("GSK_RENDERER=" + *renderer);
    env.push_back("LUMBRA_TRACE=1");
    return env;
}

// The stand-in's script, given the file it writes once it is in the state to measure.
using Script = std::string (*)(const std::filesystem::path& reached);

// A home of one project, "shop", with one chat that Claude Code (the stand-in, playing
// `script`) has been sent a message in through another client of the agent, and the
// app started over it once the stand-in is in its state.
class ActivityHome {
public:
    ActivityHome(Script script, const std::optional<std::string>& renderer) : display_(home_.path()) {
        installClaude(home_.path(), FakeClaude::executable());
        claude_.script(script(reached()));
        auto folder = home_.path() / "shop";
        std::filesystem::create_directories(folder);
        RepoCheck::initialize(folder);
        auto shop = Project::make(UUID::random(), "shop", folder.string(), Date::now());
        auto chat = Chat::make(shop.id, UUID::random().lowercase(), "Tidy the cart", Date::now());
        Workspace workspace;
        workspace.projects = {shop};
        workspace.chats = {chat};
        workspace.save(Workspace::defaultURL());
        agent_.emplace(std::vector<std::string>{buildPath("LumbraAgent/lumbra-agent").string()}, environmentWith({}),
                       home_.path() / "agent.log");
        if (!runLoopUntil([] { return std::filesystem::exists(AgentSocket::path()); }))
            throw std::runtime_error("the agent never served");
        client_.emplace(std::vector<std::string>{buildPath("tools/mirror-client/mirror-client").string(),
                                                 AgentSocket::path().string(), encodeLine(shop), encodeLine(chat), "--send",
                                                 "Tidy the cart"},
                        environmentWith({}), home_.path() / "client.log", true);
        if (!runLoopUntil([&] { return std::filesystem::exists(reached()); }))
            throw std::runtime_error("Claude Code never reached its state: " + readFile(home_.path() / "agent.log"));
        app_.emplace(std::vector<std::string>{buildPath("Lumbra/lumbra").string()},
                     withRenderer(display_.environment(), renderer), log());
        if (!runLoopUntil([&] { return hasLine(log(), "[app] first frame of the main window"); }))
            throw std::runtime_error("the main window was never drawn: " + readFile(log()));
    }
    ~ActivityHome() {
        app_.reset();
        client_.reset();
        agent_.reset();
        if (auto recorded = recordedAgent(AgentSocket::path().parent_path() / "agent.pid")) endAgent(*recorded);
    }

    std::filesystem::path reached() const { return home_.path() / "reached"; }
    std::filesystem::path log() const { return home_.path() / "app.log"; }
    pid_t app() const { return app_->pid(); }

private:
    IsolatedHome home_;
    FakeClaude claude_;
    VirtualDisplay display_;
    std::optional<ChildProcess> agent_, client_, app_;
};

std::string permissionScript(const std::filesystem::path& reached) {
    return R"(init
wait "type":"user"
reply Let me look at the cart.
print {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"make test"}}}
write-file )" + reached.string() + R"( asked
await-response perm-1
)";
}

std::string toolScript(const std::filesystem::path& reached) {
    return R"(init
wait "type":"user"
print {"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"Running the tests."},{"type":"tool_use","id":"tu1","name":"Bash","input":{"command":"make test"}}]}}
write-file )" + reached.string() + R"( running
sleep 600000
)";
}

void appWhile(benchmark::State& state, Script script, std::optional<std::string> renderer) {
    for (auto _ : state) {
        std::optional<ActivityHome> home;
        try {
            home.emplace(script, renderer);
        } catch (const std::exception& error) {
            return state.SkipWithError(error.what());
        }
        double cores = coresOver(home->app());
        state.SetIterationTime(std::chrono::duration<double>(measured).count());
        state.counters["cores"] = cores;
        state.SetLabel(lineAfter(home->log(), "[app] renderer "));
        if (floorCairoCores) {
            state.counters["floorCores"] = *floorCairoCores;
            state.counters["ratio"] = cores / *floorCairoCores;
        }
    }
}

void SpinnerFloor(benchmark::State& state, std::string renderer) {
    for (auto _ : state) {
        IsolatedHome home;
        VirtualDisplay display(home.path());
        auto log = home.path() / "floor.log";
        ChildProcess floor({buildPath("bench/startup-floor").string(), "--spinner"},
                           withRenderer(display.environment(), renderer), log);
        if (!runLoopUntil([&] { return hasLine(log, "[floor] first frame"); }))
            return state.SkipWithError("the floor was never drawn");
        double cores = coresOver(floor.pid());
        state.SetIterationTime(std::chrono::duration<double>(measured).count());
        state.counters["cores"] = cores;
        if (renderer == "cairo") floorCairoCores = cores;
    }
}

}  // namespace

BENCHMARK_CAPTURE(SpinnerFloor, cairo, std::string("cairo"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(SpinnerFloor, gl, std::string("gl"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(appWhile, PermissionWaits/choice, permissionScript, std::nullopt)
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(appWhile, PermissionWaits/gl, permissionScript, std::string("gl"))
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(appWhile, ToolRuns/choice, toolScript, std::nullopt)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(appWhile, ToolRuns/gl, toolScript, std::string("gl"))->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
