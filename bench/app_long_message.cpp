// A long message of the person in the transcript, on a private X display: of many
// lines, or one paragraph of words. "Sent": the message arrives while the chat is on
// screen, under 20 earlier items. "Opened": the chat opens on it, as at a start of the
// app that selects it. Arguments: the message's size in kilobytes, and 0 for lines or
// 1 for one paragraph.
//  - showMs: from the message (or the opening view) to the first frame that draws it.
//  - longestStallMs: the longest time the main loop went without coming back to its
//    timers meanwhile (target: under 100 ms). On a busy machine this counts the time the
//    thread waited for a processor too:
//  - mainThreadMs: the processor time the main thread spent until the message showed.
//  - wrapped: 1 when the message's last line stands wrapped inside the column.
//  - longestLabelBytes: the most text any label of the transcript holds.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

#include "Agent/ChatMirror.h"
#include "ChatScreen/TranscriptView.h"
#include "ChatScreen/WidgetSupport.h"
#include "Scenes/ChatFixtures.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;

std::string message(std::size_t kilobytes, bool paragraph) {
    std::string text;
    for (int i = 0; text.size() < kilobytes * 1024; ++i)
        text += paragraph ? "word" + std::to_string(i) + " "
                          : "Line " + std::to_string(i) + " of the log the person pasted, as it came.\n";
    return text;
}

std::vector<ChatItem> earlier() {
    std::vector<ChatItem> out;
    for (int i = 0; i < 20; ++i) {
        auto n = std::to_string(i);
        out.push_back(i % 2 == 0 ? ChatFixtures::userItem("user-" + n, "Please look at part " + n + ".")
                                 : ChatFixtures::assistantItem("msg-" + n, "Part " + n + " keeps the total."));
    }
    return out;
}

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Measure {
    std::size_t longestLabel = 0;
    bool wrapped = false;
};

// What the transcript shows: its longest label, and whether the bubble drawn last wraps
// inside the view.
Measure measure(Gtk::Widget& view) {
    Measure out;
    Gtk::Label* last = nullptr;
    test::findWidget<Gtk::Label>(view, [&](Gtk::Label& label) {
        out.longestLabel = std::max(out.longestLabel, label.get_text().bytes());
        if (label.has_css_class("user-bubble") && label.is_drawable()) last = &label;
        return false;
    });
    if (!last) return out;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(last->gobj()), view.gobj(), &bounds)) return out;
    int lines = pango_layout_get_line_count(last->get_layout()->gobj());
    out.wrapped = lines > 1 && bounds.origin.x >= 0 && bounds.origin.x + bounds.size.width <= float(view.get_width());
    return out;
}

bool drawsBubble(Gtk::Widget& view) {
    return test::findWidget<Gtk::Label>(
        view, [](Gtk::Label& label) { return label.has_css_class("user-bubble") && label.is_drawable(); });
}

void run(benchmark::State& state, bool opened) {
    test::GtkSession::get();
    auto text = message(std::size_t(state.range(0)), state.range(1) == 1);
    Clock::duration longest{};
    double showMs = 0, mainThreadMs = 0;
    Measure shown;
    for (auto _ : state) {
        ChatMirror mirror(Chat{}, Project{}, [](const AgentRequest&) {});
        auto items = earlier();
        if (opened) items.push_back(ChatFixtures::userItem("user-long", text));
        mirror.load(ChatState{}, ChatLog(items, std::nullopt, 1));
        Gtk::Window window;
        window.set_default_size(1000, 800);
        TranscriptView* view = nullptr;
        if (!opened) {
            view = Gtk::make_managed<TranscriptView>(mirror);
            window.set_child(*view);
        }
        if (!test::present(window)) state.SkipWithError("the window never drew");

        int frames = 0;
        auto painted = window.get_frame_clock()->signal_paint().connect([&] { ++frames; });
        auto last = Clock::now();
        auto probe = Glib::signal_timeout().connect(
            [&] {
                auto now = Clock::now();
                longest = std::max(longest, now - last);
                last = now;
                return true;
            },
            1);
        auto start = Clock::now();
        double cpuStart = threadMilliseconds();
        last = start;
        if (opened) {
            view = Gtk::make_managed<TranscriptView>(mirror);
            window.set_child(*view);
        } else {
            mirror.apply(ChatUpdate{ChatOp{ChatOp::User{text}}});
        }
        int framesWhenShown = -1;
        test::runLoopUntil(
            [&] {
                if (framesWhenShown < 0 && drawsBubble(*view)) framesWhenShown = frames;
                return framesWhenShown >= 0 && frames > framesWhenShown;
            },
            std::chrono::minutes(30));
        longest = std::max(longest, Clock::now() - last);
        showMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        mainThreadMs = threadMilliseconds() - cpuStart;
        state.SetIterationTime(showMs / 1000);
        probe.disconnect();
        painted.disconnect();
        shown = measure(*view);
        window.destroy();
    }
    state.counters["showMs"] = showMs;
    state.counters["mainThreadMs"] = mainThreadMs;
    state.counters["longestStallMs"] = std::chrono::duration<double, std::milli>(longest).count() - 1;
    state.counters["wrapped"] = shown.wrapped ? 1 : 0;
    state.counters["longestLabelBytes"] = double(shown.longestLabel);
}

void BM_LongMessageSent(benchmark::State& state) { run(state, false); }
void BM_LongMessageOpened(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_LongMessageSent)
    ->ArgsProduct({{50, 200, 1024}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LongMessageOpened)
    ->ArgsProduct({{50, 200, 1024}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace lumbra
