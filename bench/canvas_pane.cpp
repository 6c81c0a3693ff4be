// A canvas of 30 boards opened in the toolbox column, in a window on a private X display.
//  - firstFullFrameMs: from opening the canvas's tab to the first frame the page draws
//    with every board loaded.
//  - appRSSPerBoardKB: what the app process's resident memory grew by, per board (the
//    boards' own pages live in WebKit's web process).
//  - idleWakeupsPerS: how often the main thread wakes while the pane shows the drawn
//    boards and nobody touches it, over 5 s. The folder poll (every 0.4 s: its timer
//    and the listing's hand-over) should be all of it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "BenchModel.h"
#include "RunIdle.h"
#include "Toolbox/Toolbox.h"
#include "Toolbox/ToolboxColumn.h"
// The display helpers bring X11's headers, which must come last.
#include "Toolbox/PageSupport.h"

namespace lumbra {
namespace {

constexpr int boardCount = 30;
using Clock = std::chrono::steady_clock;

long statusField(const std::string& file, const char* field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return 0;
}

long rssKB() { return statusField("/proc/self/status", "VmRSS:"); }

long mainThreadWakeups() {
    auto file = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/status";
    return statusField(file, "voluntary_ctxt_switches:") + statusField(file, "nonvoluntary_ctxt_switches:");
}

std::string board(int i) {
    return "<!doctype html><html><head><meta name=\"board\" content=\"390x640\"></head><body style=\"margin:0;"
           "font:15px sans-serif\"><header style=\"padding:20px;font-weight:700\">Screen " +
           std::to_string(i) + "</header><div style=\"margin:0 20px;height:300px;border-radius:12px;background:#d9c7a7"
           "\"></div><button style=\"margin:20px\">Continue</button></body></html>";
}

void OpenACanvasOf30Boards(benchmark::State& state) {
    test::GtkSession::get();
    test::TempDir folder;
    auto model = bench::model(folder.path());
    auto repo = folder / "shop";
    std::filesystem::create_directories(repo);
    model->addProject(repo);
    auto& toolbox = model->toolbox(*model->selectedProject());

    Gtk::Window window;
    window.set_default_size(1280, 800);
    window.set_child(*ToolboxColumn::make(*model));
    test::present(window);
    auto name = CanvasFiles::create("Screens", ProjectFolder(repo));
    for (int i = 0; i < boardCount; ++i)
        std::ofstream(CanvasFiles::folder(name, ProjectFolder(repo)) / ("R1 Screen " + std::to_string(i) + ".html"))
            << board(i);
    bench::runIdle(std::chrono::milliseconds(500));

    for (auto _ : state) {
        auto rss = rssKB();
        auto opened = Clock::now();
        toolbox.open(ToolboxTab::canvas(name));
        auto& session = toolbox.canvasSession(name);
        const std::string allLoaded =
            "[...document.querySelectorAll('.board iframe')].filter(f => f.contentDocument && "
            "f.contentDocument.readyState === 'complete' && f.contentDocument.body).length";
        test::runLoopUntil([&] { return session.boards->size() == boardCount; }, std::chrono::seconds(60));
        test::runLoopUntil([&] { return test::evaluate(session.page(), allLoaded) == std::to_string(boardCount); },
                           std::chrono::seconds(60));
        // The frame that shows them.
        bool painted = false;
        auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(session.page()));
        auto id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, bool* done) { *done = true; }),
                                   &painted);
        gtk_widget_queue_draw(GTK_WIDGET(session.page()));
        test::runLoopUntil([&] { return painted; });
        g_signal_handler_disconnect(clock, id);
        state.counters["firstFullFrameMs"] =
            std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
        state.counters["appRSSPerBoardKB"] = double(rssKB() - rss) / boardCount;

        bench::runIdle(std::chrono::seconds(1));
        auto before = mainThreadWakeups();
        auto start = Clock::now();
        bench::runIdle(std::chrono::seconds(5));
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["idleWakeupsPerS"] = (mainThreadWakeups() - before) / seconds;
        state.SetIterationTime(seconds);
    }
    window.unset_child();
}

}  // namespace
}  // namespace lumbra

BENCHMARK(lumbra::OpenACanvasOf30Boards)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
