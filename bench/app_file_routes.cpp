// The browser's routes of file pages: what one more load of a file costs after many came
// before, as a person opening file after file from outside the project over a long
// session.
//  - BM_RouteAfterManyLoads/<n>: one load's route of a file from outside the project,
//    from the ask to its answer on the main loop, after <n> earlier ones on the same page
//    (target: the same for every <n>).
// Counters:
//  - addedMiB: how far the process's resident memory rose over the <n> earlier routes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Pages/FilePages.h"
#include "Toolbox/PageSupport.h"
#include "common/ProcessStatus.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
using test::statusField;

void BM_RouteAfterManyLoads(benchmark::State& state) {
    test::GtkSession::get();
    test::TempDir dir;
    auto project = dir.path() / "project", downloads = dir.path() / "Downloads";
    test::writeFile(project / "index.html", "<!doctype html><title>Project</title>");
    test::writeFile(downloads / "page.html", "<!doctype html><title>Download</title>");
    auto address = "file://" + (downloads / "page.html").string();
    auto* page = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    {
        FilePages files(page, Project::make(UUID::random(), "project", project.string(), Date::now()));
        // Routes `address` and waits for its answer.
        auto route = [&] {
            bool routed = false;
            files.route(address, FilePages::Opener::person, [&](const std::string&) { routed = true; });
            test::runLoopUntil([&] { return routed; });
        };
        long before = statusField("VmRSS");
        for (long i = 0; i < state.range(0); ++i) route();
        state.counters["addedMiB"] = double(statusField("VmRSS") - before) / 1024;
        for (auto _ : state) {
            auto start = Clock::now();
            route();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    g_object_unref(page);
}
BENCHMARK(BM_RouteAfterManyLoads)->Arg(100)->Arg(20000)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumbra
