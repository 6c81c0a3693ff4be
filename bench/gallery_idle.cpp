// The app at rest with the Design Gallery open: how often its main thread wakes while
// nobody touches it, over 5 s, on a private X display.
//  - GalleryAtRest: `lumbra --gallery` as it opens, scrolled to the top: the animated
//    glyphs (spinner, pulse dot, busy button) are below the fold, so nothing should tick.
//  - GalleryWithGlyphsOnScreen: the whole gallery in a tall window, its three glyphs in
//    view: the main loop wakes for their frames and for nothing else.
// Target: no more wake-ups at rest than the glyphs on screen ask for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/ChildProcess.h"
#include "common/RecordedAgent.h"

using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// Voluntary and involuntary context switches of the process's main thread.
long mainThreadWakeups(pid_t pid) {
    long total = 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stol(line.substr(line.find(':') + 1));
    return total;
}

void measure(benchmark::State& state, const std::vector<std::string>& args) {
    auto folder = std::filesystem::temp_directory_path() / ("lumbra-bench-gallery-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        VirtualDisplay display(folder, "1400x2400x24");
        auto env = display.environment();
        env.push_back("HOME=" + folder.string());
        env.push_back("XDG_DATA_HOME=" + (folder / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
        std::vector<std::string> argv{std::string(LUMBRA_BUILD_DIR) + "/Lumbra/lumbra"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess app(argv, env, folder / "app.log");
        // Opened, laid out and past its first frames.
        std::this_thread::sleep_for(4s);
        for (auto _ : state) {
            long before = mainThreadWakeups(app.pid());
            auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(5s);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.counters["wakeups_per_s"] = (mainThreadWakeups(app.pid()) - before) / seconds;
            state.SetIterationTime(seconds);
        }
    }
    // The app launched its agent detached, in a session of its own: it would outlive us.
    if (auto agent = recordedAgent(folder / "data/Lumbra/agent.pid")) endAgent(*agent);
    std::filesystem::remove_all(folder);
}

void GalleryAtRest(benchmark::State& state) { measure(state, {"--gallery"}); }
void GalleryWithGlyphsOnScreen(benchmark::State& state) { measure(state, {"--scene", "gallery-auto"}); }

}  // namespace

BENCHMARK(GalleryAtRest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(GalleryWithGlyphsOnScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
