// Large files over the canvas scheme: a page on "lumbra-canvas" reads board assets
// through `fetch` (streaming the body and dropping it), as a board's images or videos
// would load, while the app's main loop keeps a 1 ms timer going.
//  - BM_OneLargeAsset: one 256 MiB asset.
//  - BM_EightConcurrentAssets: eight 128 MiB assets asked for at once.
// Counters:
//  - addedMiB: how far the process's peak resident memory rose above what it held
//    before the requests (the scheme's copies of files).
//  - longestStallMs: the longest time the main loop went without coming back to its
//    timer (target: under one frame, 16 ms).
//  - peakThreads: the most threads the process had while serving.
//  - bytesRead: what the page received in all.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Chat/CanvasFiles.h"
#include "Pages/CanvasSchemeHandler.h"
#include "Pages/PageScheme.h"
#include "Toolbox/PageSupport.h"
#include "common/ProcessStatus.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
using test::statusField;

void makeAsset(const std::filesystem::path& file, off_t size) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) throw std::runtime_error("can't make " + file.string());
    ::close(fd);
}

void serveAssets(benchmark::State& state, int count, off_t size) {
    test::GtkSession::get();
    test::TempDir dir;
    auto folder = dir.path() / "Cart";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) makeAsset(folder / ("asset" + std::to_string(i) + ".bin"), size);
    auto* page = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    PageScheme::serve(page, CanvasFiles::scheme,
                      [handler = CanvasSchemeHandler{folder, {}}](const auto& url) { return handler.reply(url); });
    bool loaded = false;
    g_signal_connect(page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }), &loaded);
    webkit_web_view_load_uri(page, std::string(CanvasFiles::indexURL).c_str());
    if (!test::runLoopUntil([&] { return loaded; }, std::chrono::seconds(60))) state.SkipWithError("no page");

    std::string script = "const sizes = await Promise.all([...Array(" + std::to_string(count) + R"().keys()].map(
        async (i) => {
            const answer = await fetch("lumbra-canvas://canvas/b/asset" + i + ".bin");
            const reader = answer.body.getReader();
            let got = 0;
            for (;;) {
                const part = await reader.read();
                if (part.done) return got;
                got += part.value.length;
            }
        }));
        return sizes.reduce((a, b) => a + b, 0);)";
    for (auto _ : state) {
        // Resets the peak resident size, so VmHWM tells this run's peak.
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = statusField("VmRSS");
        long threads = statusField("Threads");
        auto last = Clock::now();
        Clock::duration longest{};
        auto probe = Glib::signal_timeout().connect(
            [&] {
                auto now = Clock::now();
                longest = std::max(longest, now - last);
                last = now;
                threads = std::max(threads, statusField("Threads"));
                return true;
            },
            1);
        test::ScriptResult result;
        auto start = Clock::now();
        last = start;
        webkit_web_view_call_async_javascript_function(
            page, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            test::ScriptResult::take<webkit_web_view_call_async_javascript_function_finish>, &result);
        test::runLoopUntil([&] { return result.done; }, std::chrono::seconds(300));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        probe.disconnect();
        state.counters["addedMiB"] = double(statusField("VmHWM") - before) / 1024;
        state.counters["longestStallMs"] = std::chrono::duration<double, std::milli>(longest).count() - 1;
        state.counters["peakThreads"] = double(threads);
        state.counters["bytesRead"] = result.json ? std::stod(*result.json) : 0;
    }
    g_object_unref(page);
}

void BM_OneLargeAsset(benchmark::State& state) { serveAssets(state, 1, off_t{256} << 20); }
BENCHMARK(BM_OneLargeAsset)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EightConcurrentAssets(benchmark::State& state) { serveAssets(state, 8, off_t{128} << 20); }
BENCHMARK(BM_EightConcurrentAssets)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumbra
