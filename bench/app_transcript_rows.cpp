// Opening a long chat: the rows of a 5,000-item transcript with long Markdown and tool
// results, from an empty view in a shown window to its first frame on a private X
// display; the memory the process then holds (all of it, and what the log and its rows
// added to a window already up); and how many row widgets paging through the whole
// transcript makes (a screenful handed from item to item, not one per item).

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <fstream>

#include "Agent/ChatMirror.h"
#include "ChatScreen/TranscriptView.h"
#include "Scenes/ChatFixtures.h"
#include "ChatScreen/WidgetSupport.h"

namespace lumbra {
namespace {

using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;

// A kibibyte-scale answer: paragraphs with inline spans around a fenced block.
std::string longMarkdown(std::size_t n) {
    std::string text;
    for (int p = 0; p < 4; ++p) {
        text += "Paragraph " + std::to_string(p) + " of answer " + std::to_string(n) +
                ": the **cart** keeps its `total` in cents, and [the guide](https://example.org) says to *round late*. ";
        text += std::string(300, 'x') + "\n\n";
    }
    text += "```cpp\n";
    for (int l = 0; l < 30; ++l) text += "    int value" + std::to_string(l) + " = compute(" + std::to_string(l) + ");\n";
    return text + "```\n";
}

ChatLog longTranscript(std::size_t items) {
    std::vector<ChatItem> out;
    out.reserve(items);
    std::string result(6000, 'r');  // longer than a row shows
    for (std::size_t i = 0; out.size() < items; ++i) {
        std::string n = std::to_string(i);
        out.push_back(ChatFixtures::userItem("user-" + n, "Please fix test " + n + " and explain what went wrong."));
        if (out.size() < items) out.push_back(ChatFixtures::assistantItem("msg-" + n, longMarkdown(i)));
        if (out.size() < items)
            out.push_back(ChatFixtures::toolItem("tool-" + n, "Bash", JSONValue::object(O{{"command", "make test-" + n}}),
                                         ChatTool::State::done, result));
    }
    return ChatLog(std::move(out), std::nullopt, 0);
}

double residentMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return 0;
}

// CPU time of the calling thread: what the main loop spent, whatever else the machine runs.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_OpenLongTranscript(benchmark::State& state) {
    test::GtkSession::get();
    {
        // GTK, the fonts and the renderer are up before the baseline is read.
        Gtk::Window warm;
        test::present(warm);
    }
    double baseline = residentMegabytes("VmRSS");
    const auto count = static_cast<std::size_t>(state.range(0));
    ChatMirror mirror(Chat{}, Project{}, [](const AgentRequest&) {});
    mirror.load(ChatState{}, longTranscript(count));
    double logMB = residentMegabytes("VmRSS") - baseline;
    std::size_t rowsMade = 0;
    std::size_t rowsAfterScrolling = 0;
    double firstFrameMB = 0;
    double mainThreadMs = 0;

    for (auto _ : state) {
        // The window and its renderer are up first: what is timed is the transcript.
        Gtk::Window window;
        window.set_default_size(1000, 800);
        if (!test::present(window)) state.SkipWithError("the window never drew");
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadMilliseconds();
        auto* view = Gtk::make_managed<TranscriptView>(mirror);
        window.set_child(*view);
        if (!test::present(window)) state.SkipWithError("the transcript never drew");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        mainThreadMs += (threadMilliseconds() - cpuStart) / double(state.max_iterations);
        rowsMade = view->list().rowsMade();
        if (firstFrameMB == 0) firstFrameMB = residentMegabytes("VmRSS");

        // Page through the whole transcript, a frame per page.
        auto adjustment = view->get_vadjustment();
        for (double at = 0; at < adjustment->get_upper(); at += adjustment->get_page_size()) {
            adjustment->set_value(at);
            test::settle(std::chrono::milliseconds(5));
        }
        rowsAfterScrolling = view->list().rowsMade();
        window.destroy();
    }
    state.counters["rowsAtFirstFrame"] = double(rowsMade);
    state.counters["rowsAfterScrollingAll"] = double(rowsAfterScrolling);
    state.counters["mainThreadMs"] = mainThreadMs;
    state.counters["logMB"] = logMB;
    state.counters["firstFrameMB"] = firstFrameMB;
    state.counters["firstFrameAboveGtkMB"] = firstFrameMB - baseline;
    state.counters["peakMB"] = residentMegabytes("VmHWM");
}
BENCHMARK(BM_OpenLongTranscript)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace lumbra
