// The library pane over a project of many canvases, each with one board, in a window of
// 760 × 600 points on a private X display (three columns, about three rows of cards on
// screen).
//  - firstFrameMs: from putting the pane in the window to the first frame drawn with its
//    cards (the scan runs off the main loop; this counts it too).
//  - longestStallMs: the longest the main loop went without running a 5 ms timer until
//    then: work done on the main loop before that frame shows here.
//  - cardWidgets: the cards made once that frame is drawn and the previews near it are
//    started.
//  - rssMB: the app process's resident memory then (the boards' own pages live in
//    WebKit's web processes).
//  - livePagesAfterScroll: the board pages still alive after scrolling down through the
//    first 300 cards a screen at a time, two frames a screen; pagesMade: how many were
//    made on the way (the pane makes pages a few milliseconds a frame, so a screen
//    passed in two frames leaves most of its previews without one).
//  - scrollToCardsMs: back at the top, 20 bursts of 15 quick turns of the mouse wheel;
//    the longest time from a turn that moved the list to the end of the first frame in
//    which every row in view shows its cards (their frames and titles; a board's page
//    may come later). scrollStallMs: the longest the main loop went without running a
//    5 ms timer during the bursts.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "BenchModel.h"
#include "Toolbox/BoardPreview.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryPane.h"
// The display helpers bring X11's headers, which must come last.
#include "Toolbox/PageSupport.h"
#include "Toolbox/PageWatch.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long rssKB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

template <typename T>
int countWidgets(Gtk::Widget& root) {
    int found = 0;
    test::findWidget<T>(root, [&](T&) { return ++found, false; });
    return found;
}

// Watches the pages of the board previews under `root`.
void lookForPages(test::PageWatch& pages, Gtk::Widget& root) {
    test::findWidget<BoardPreview>(root, [&](BoardPreview& preview) { return pages.look(preview.page()), false; });
}

bool painted(Gtk::Widget& widget) {
    bool drawn = false;
    auto clock = widget.get_frame_clock();
    if (!clock) return false;
    auto done = clock->signal_paint().connect([&] { drawn = true; });
    widget.queue_draw();
    test::runLoopUntil([&] { return drawn; }, 60s);
    done.disconnect();
    return drawn;
}

// The longest the main loop goes without running a 5 ms timer while the meter lives.
class StallMeter {
public:
    StallMeter() {
        tick_ = Glib::signal_timeout().connect(
            [this] {
                auto now = Clock::now();
                longest_ = std::max(longest_, now - last_);
                last_ = now;
                return true;
            },
            5);
    }
    ~StallMeter() { tick_.disconnect(); }
    // From now: the time before was the benchmark's own.
    void restart() { last_ = Clock::now(); }
    Clock::duration longest() const { return longest_; }

private:
    sigc::connection tick_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

// Whether every row of the pane's list that is at least partly in view and has a card's
// height shows cards: a row whose cards have gone keeps their height and shows nothing.
bool cardsInView(LibraryPane& pane) {
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(pane);
    auto* list = scroller->get_child();
    for (auto* row = list->get_first_child(); row; row = row->get_next_sibling()) {
        if (!row->get_mapped()) continue;
        auto bounds = test::boundsIn(*row, *scroller);
        bool inView = bounds.origin.y + bounds.size.height > 0 && bounds.origin.y < scroller->get_height();
        if (inView && bounds.size.height >= LibraryCard::previewHeight && !test::findWidget<LibraryCard>(*row))
            return false;
    }
    return true;
}

// The longest time from a turn of the wheel that moved the list to the end of the first
// frame after it with every row in view showing its cards, over 20 bursts of 15 turns;
// and the longest main-loop stall meanwhile.
std::pair<double, double> scrollBursts(Gtk::Window& window, LibraryPane& pane) {
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(pane);
    auto adjustment = scroller->get_vadjustment();
    std::optional<Clock::time_point> waiting;
    Clock::duration longest{};
    auto moved = adjustment->signal_value_changed().connect([&] {
        if (!waiting) waiting = Clock::now();
    });
    auto drawn = window.get_frame_clock()->signal_paint().connect([&] {
        if (waiting && cardsInView(pane)) {
            longest = std::max(longest, Clock::now() - *waiting);
            waiting.reset();
        }
    });
    StallMeter meter;
    for (int burst = 0; burst < 20; ++burst) {
        auto arguments = test::pointerTo(*scroller);
        arguments.insert(arguments.end(), {"click", "--repeat", "15", "--delay", "8", "5"});
        test::xdotool(arguments);
        // xdotool held the main loop while it sent the turns: no stall of the pane's.
        meter.restart();
        // Every turn has arrived and been answered.
        test::runLoopUntil([&] { return !waiting; }, 60s);
        painted(window);
        test::runLoopUntil([&] { return !waiting; }, 60s);
    }
    drawn.disconnect();
    moved.disconnect();
    return {std::chrono::duration<double, std::milli>(longest).count(),
            std::chrono::duration<double, std::milli>(meter.longest()).count()};
}

void LibraryOfManyCanvases(benchmark::State& state) {
    const int canvases = int(state.range(0));
    test::GtkSession::get();
    test::TempDir folder;
    auto model = bench::model(folder.path());
    auto repo = folder / "shop";
    std::filesystem::create_directories(repo);
    for (int i = 0; i < canvases; ++i) {
        auto name = CanvasFiles::create("Canvas " + std::to_string(i), ProjectFolder(repo));
        std::ofstream(CanvasFiles::folder(name, ProjectFolder(repo)) / "R1A Screen.html")
            << "<!doctype html><h1>Screen " << i << "</h1>";
    }
    model->addProject(repo);
    auto project = *model->selectedProject();

    for (auto _ : state) {
        Gtk::Window window;
        window.set_default_size(760, 600);
        test::present(window);
        test::PageWatch pages;
        auto meter = std::make_unique<StallMeter>();
        auto begun = Clock::now();
        auto* pane = Gtk::make_managed<LibraryPane>(*model, project, 10min);
        window.set_child(*pane);
        Clock::time_point shown{};
        auto paint = window.get_frame_clock()->signal_paint().connect([&] {
            if (shown == Clock::time_point{} && countWidgets<LibraryCard>(*pane) > 0) shown = Clock::now();
        });
        test::runLoopUntil([&] { return shown != Clock::time_point{}; }, 120s);
        paint.disconnect();
        auto stall = meter->longest();
        meter.reset();
        state.SetIterationTime(std::chrono::duration<double>(shown - begun).count());
        state.counters["firstFrameMs"] = std::chrono::duration<double, std::milli>(shown - begun).count();
        state.counters["longestStallMs"] = std::chrono::duration<double, std::milli>(stall).count();
        // The previews near the first screen started.
        test::runLoopUntil(
            [&] {
                lookForPages(pages, *pane);
                return pages.made() >= 9;
            },
            60s);
        painted(window);
        state.counters["cardWidgets"] = countWidgets<LibraryCard>(*pane);
        state.counters["rssMB"] = rssKB() / 1024.0;

        auto adjustment = test::findWidget<Gtk::ScrolledWindow>(*pane)->get_vadjustment();
        // 300 cards are 100 rows of three.
        auto reached = [&] {
            return test::findWidget<LibraryCard>(*pane, [&](LibraryCard& card) {
                       return card.entry().name == pane->items->at(299).name && card.get_mapped();
                   }) != nullptr;
        };
        for (int step = 0; step < 400 && !reached(); ++step) {
            adjustment->set_value(adjustment->get_value() + adjustment->get_page_size());
            // The frame at the new place, then the one after the previews near it started.
            painted(window);
            painted(window);
            lookForPages(pages, *pane);
        }
        painted(window);
        state.counters["livePagesAfterScroll"] = pages.alive();
        state.counters["pagesMade"] = pages.made();
        state.counters["rssAfterScrollMB"] = rssKB() / 1024.0;

        adjustment->set_value(0);
        painted(window);
        painted(window);
        auto [toCards, scrollStall] = scrollBursts(window, *pane);
        state.counters["scrollToCardsMs"] = toCards;
        state.counters["scrollStallMs"] = scrollStall;
        window.unset_child();
        test::settle(1s);
    }
}

}  // namespace
}  // namespace lumbra

BENCHMARK(lumbra::LibraryOfManyCanvases)
    ->ArgName("canvases")
    ->Arg(500)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
