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
//  - jumpToCardsMs: five drags of the scrollbar's slider (to the middle, the end, a
//    quarter, three quarters and the top); the longest time from letting go to the end
//    of the first frame in which every row in view shows its cards. jumpBlankFrames: the
//    frames drawn from a press on in which a row in view showed no cards (0: every
//    frame after a jump has them).
// LibraryAtRest: the pane over two projects, the first of seven canvases (so the second
// project's heading is in view) and the second of the rest, all a day old, left alone
// for 20 s with its two-second rescans running and the main loop running on its own:
// the CPU time of all the app's threads (idleCpuPercent, of one core; the rescan's
// thread among them) and of the main thread alone (idleMainCpuPercent), the frames
// drawn (idleFrames) and the passes that judge which rows are near the view
// (idleReveals) meanwhile.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "BenchModel.h"
#include "RunIdle.h"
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
        // From off the list, so the move to it is one that xdotool's --sync sees happen.
        std::vector<std::string> arguments{"mousemove", "0", "0"};
        auto over = test::pointerTo(*scroller);
        arguments.insert(arguments.end(), over.begin(), over.end());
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

// The slider of `scroller`'s vertical scrollbar.
Gtk::Widget* sliderOf(Gtk::ScrolledWindow& scroller) {
    Gtk::Widget* slider = nullptr;
    test::findWidget<Gtk::Widget>(*scroller.get_vscrollbar(), [&](Gtk::Widget& widget) {
        if (std::string_view(gtk_widget_get_css_name(widget.gobj())) != "slider") return false;
        slider = &widget;
        return true;
    });
    return slider;
}

// xdotool's arguments that move the pointer to `at` in `widget`.
std::vector<std::string> pointerAt(Gtk::Widget& widget, double x, double y) {
    auto* native = widget.get_native();
    graphene_point_t point{float(x), float(y)}, inNative;
    if (!native || !gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native->gobj()), &point, &inNative)) return {};
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native->gobj(), &dx, &dy);
    auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native->gobj()));
    return {"mousemove", "--sync", "--window", std::to_string(xid), std::to_string(int(inNative.x + dx)),
            std::to_string(int(inNative.y + dy))};
}

// Drags the scrollbar's slider to each of the list's fractions in turn, a step of the
// pointer a frame, as a person does: the longest time from a release to the end of the
// first frame that shows every row in view with its cards, and the frames drawn from a
// press on with a row in view but no cards.
std::pair<double, int> dragJumps(Gtk::Window& window, LibraryPane& pane) {
    auto* scroller = test::findWidget<Gtk::ScrolledWindow>(pane);
    auto* scrollbar = scroller->get_vscrollbar();
    std::optional<Clock::time_point> released;
    bool dragging = false;
    int blank = 0;
    Clock::duration longest{};
    auto drawn = window.get_frame_clock()->signal_paint().connect([&] {
        bool cards = cardsInView(pane);
        if (dragging && !cards) ++blank;
        if (released && cards) {
            longest = std::max(longest, Clock::now() - *released);
            released.reset();
            dragging = false;
        }
    });
    auto send = [&](std::vector<std::string> arguments) {
        test::xdotool(arguments);
        painted(window);
    };
    for (double to : {0.5, 1.0, 0.25, 0.75, 0.0}) {
        // The scrollbar shows its slider once the pointer is over it.
        send(pointerAt(*scrollbar, scrollbar->get_width() / 2.0, scrollbar->get_height() / 2.0));
        auto* slider = sliderOf(*scroller);
        auto from = test::boundsIn(*slider, *scrollbar);
        double x = from.origin.x + from.size.width / 2, y = from.origin.y + from.size.height / 2;
        send(pointerAt(*scrollbar, x, y));
        dragging = true;
        send({"mousedown", "1"});
        double target = to * (scrollbar->get_height() - from.size.height) + from.size.height / 2;
        for (int step = 1; step <= 4; ++step) send(pointerAt(*scrollbar, x, y + (target - y) * step / 4));
        test::xdotool({"mouseup", "1"});
        released = Clock::now();
        test::runLoopUntil([&] { return !released; }, 60s);
        painted(window);
    }
    drawn.disconnect();
    return {std::chrono::duration<double, std::milli>(longest).count(), blank};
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
        auto [jump, blank] = dragJumps(window, *pane);
        state.counters["jumpToCardsMs"] = jump;
        state.counters["jumpBlankFrames"] = blank;
        window.unset_child();
        test::settle(1s);
    }
}

// The CPU time of each of the process's threads, by thread id, from /proc: user and
// system time together, in clock ticks.
std::map<std::string, long long> threadTicks() {
    std::map<std::string, long long> ticks;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream in(it->path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // The thread's name, in parentheses, may hold spaces: the fields follow its last ")".
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        // State is the third field; utime and stime the 14th and 15th.
        for (int number = 3; number <= 15 && fields >> field; ++number) {
            if (number == 14) utime = std::stoll(field);
            if (number == 15) stime = std::stoll(field);
        }
        ticks[it->path().filename().string()] = utime + stime;
    }
    return ticks;
}

// The CPU seconds spent since `before` by all threads, and by the main thread alone. A
// thread that ended meanwhile is not counted.
std::pair<double, double> secondsSince(const std::map<std::string, long long>& before) {
    const double tick = double(sysconf(_SC_CLK_TCK));
    double all = 0, main = 0;
    for (const auto& [thread, now] : threadTicks()) {
        auto was = before.find(thread);
        double spent = double(now - (was == before.end() ? 0 : was->second)) / tick;
        all += spent;
        if (thread == std::to_string(getpid())) main = spent;
    }
    return {all, main};
}

void LibraryAtRest(benchmark::State& state) {
    const int entries = int(state.range(0));
    test::GtkSession::get();
    test::TempDir folder;
    auto model = bench::model(folder.path());
    auto make = [&](const std::string& name, int canvases) {
        auto repo = folder / name;
        std::filesystem::create_directories(repo);
        for (int i = 0; i < canvases; ++i) {
            auto canvas = CanvasFiles::create(name + " " + std::to_string(i), ProjectFolder(repo));
            auto board = CanvasFiles::folder(canvas, ProjectFolder(repo)) / "R1A Screen.html";
            std::ofstream(board) << "<!doctype html><h1>Screen " << i << "</h1>";
            // A day old, as a library at rest is: a board saved moments ago has a date
            // that moves on each second, which draws a frame each second.
            std::filesystem::last_write_time(board,
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        }
        model->addProject(repo);
        return *model->selectedProject();
    };
    make("shop", entries - 7);
    auto project = make("site", 7);

    for (auto _ : state) {
        Gtk::Window window;
        // Tall enough for the first project's three rows and the second's heading.
        window.set_default_size(760, 900);
        test::present(window);
        auto* pane = Gtk::make_managed<LibraryPane>(*model, project);
        window.set_child(*pane);
        test::runLoopUntil([&] { return pane->items->size() == std::size_t(entries) && countWidgets<LibraryCard>(*pane) > 0; },
                           120s);
        // The previews in view have their pages and have drawn them.
        test::PageWatch pages;
        test::runLoopUntil(
            [&] {
                lookForPages(pages, *pane);
                return pages.made() >= 7;
            },
            60s);
        test::settle(5s);
        int frames = 0;
        auto drawn = window.get_frame_clock()->signal_paint().connect([&] { ++frames; });
        auto reveals = pane->reveals(), scans = pane->scans();
        auto ticks = threadTicks();
        auto begun = Clock::now();
        bench::runIdle(20s);
        auto [spent, mainSpent] = secondsSince(ticks);
        double wall = std::chrono::duration<double>(Clock::now() - begun).count();
        drawn.disconnect();
        state.SetIterationTime(wall);
        state.counters["idleCpuPercent"] = 100 * spent / wall;
        state.counters["idleMainCpuPercent"] = 100 * mainSpent / wall;
        state.counters["idleFrames"] = frames;
        state.counters["idleReveals"] = pane->reveals() - reveals;
        state.counters["idleScans"] = pane->scans() - scans;
        window.unset_child();
        test::settle(1s);
    }
}

}  // namespace
}  // namespace lumbra

BENCHMARK(lumbra::LibraryAtRest)
    ->ArgName("entries")
    ->Arg(50)
    ->Arg(500)
    ->Arg(2100)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(lumbra::LibraryOfManyCanvases)
    ->ArgName("canvases")
    ->Arg(500)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
