// A chat's answer streaming in: 10,000 text deltas written as fast as a socket takes
// them, as the agent sends them, read by the app's channel into the chat's mirror and
// shown by the chat view in a window on a private X display, below 200 earlier items.
//  - longestStallMs: the longest time the main loop went without coming back to
//    its timers (target: under one frame, 16 ms).
//  - stallsOverAFrame: how many times it went longer than a frame (17 ms).
//  - framesPerSecond: frames the window drew while the deltas arrived.
//  - longestLayoutMs: the longest a frame spent on the app's own work: its tick
//    callbacks (the streaming answer taking in new text) and laying out the window.
//  - longestRenderMs: the longest a frame spent drawing what was laid out. Under Xvfb
//    this is the software rasteriser's time, which a real display's GPU takes over.
//  - streamingLayouts: how often the streaming answer caught up with all the text
//    received so far (at most once a frame; it takes in at most two new blocks a
//    frame, so under a flood it catches up only when the deltas end).
//  - rowChanges: changes the rows above the answer saw (none: only the tail is
//    laid out again).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/ChatMirror.h"
#include "Agent/LineChannel.h"
#include "ChatScreen/ChatView.h"
#include "ChatScreen/TranscriptView.h"
#include "ChatScreen/WidgetSupport.h"
#include "BenchModel.h"
#include "Scenes/ChatFixtures.h"

namespace lumbra {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int deltas = 10'000;

ChatLog earlierTurns(int items) {
    std::vector<ChatItem> out;
    for (int i = 0; i < items; ++i) {
        auto n = std::to_string(i);
        out.push_back(i % 2 == 0 ? ChatFixtures::userItem("user-" + n, "Please look at part " + n + " of the cart.")
                                 : ChatFixtures::assistantItem("msg-" + n, "Part " + n + " keeps the **total** in cents; "
                                                                          "`round()` happens once, at the end.\n\n" +
                                                                              std::string(200, 'x')));
    }
    out.push_back(ChatFixtures::userItem("user-last", "Now explain the whole checkout."));
    return ChatLog(std::move(out), std::nullopt, items + 1);
}

// Writes every line to the first connection on `path`, as fast as it is taken.
std::thread feeder(int listener, std::string lines) {
    return std::thread([listener, lines = std::move(lines)] {
        int connection = accept(listener, nullptr, nullptr);
        for (std::size_t done = 0; connection >= 0 && done < lines.size();) {
            ssize_t n = write(connection, lines.data() + done, lines.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        if (connection >= 0) close(connection);
    });
}

// The times of one frame's phases, from the frame clock's signals. GTK's own handlers
// were connected when the window was realised, so each of these runs after the work of
// its phase: before-paint → update covers the tick callbacks, update → layout the
// layout, layout → paint the drawing.
struct FramePhases {
    gint64 before = 0, update = 0, layout = 0, paint = 0;
    gint64 longestLayout = 0, longestRender = 0;
    std::vector<gulong> handlers;
    GdkFrameClock* clock = nullptr;

    explicit FramePhases(GdkFrameClock* frameClock) : clock(frameClock) {
        auto at = [&](const char* name, auto handler) {
            handlers.push_back(g_signal_connect(clock, name, G_CALLBACK(+handler), this));
        };
        at("before-paint", [](GdkFrameClock*, FramePhases* self) { self->before = g_get_monotonic_time(); });
        at("update", [](GdkFrameClock*, FramePhases* self) { self->update = g_get_monotonic_time(); });
        at("layout", [](GdkFrameClock*, FramePhases* self) { self->layout = g_get_monotonic_time(); });
        at("paint", [](GdkFrameClock*, FramePhases* self) { self->paint = g_get_monotonic_time(); });
        at("after-paint", [](GdkFrameClock*, FramePhases* self) {
            // A frame that needed no layout leaves the layout time of an earlier one.
            gint64 laidOut = self->layout > self->update ? self->layout : self->update;
            self->longestLayout = std::max(self->longestLayout, laidOut - self->before);
            self->longestRender = std::max(self->longestRender, self->paint - laidOut);
        });
    }
    ~FramePhases() {
        for (gulong handler : handlers) g_signal_handler_disconnect(clock, handler);
    }
    FramePhases(const FramePhases&) = delete;
    FramePhases& operator=(const FramePhases&) = delete;
};

void BM_StreamingAnswer(benchmark::State& state) {
    test::GtkSession::get();
    test::TempDir folder;
    auto model = bench::model(folder.path());
    auto project = Project::make(UUID::random(), "shop", folder.path().string(), Date::now());
    auto chat = Chat::make(project.id, UUID::random().lowercase(), "Explain the checkout", Date::now());

    std::string lines;
    for (int i = 0; i < deltas; ++i) {
        ClaudeEvent::TextDelta delta{std::string("msg-live"), 0, "word" + std::to_string(i % 10) + (i % 40 == 39 ? "\n\n" : " ")};
        lines += encodeLine(AgentEvent{AgentEvent::Update{chat.id, ChatUpdate{ChatOp{ChatOp::Event{ClaudeEvent{delta}}}}}}) + "\n";
    }

    for (auto _ : state) {
        auto mirror = std::make_shared<ChatMirror>(chat, project, [](const AgentRequest&) {});
        mirror->load(ChatState{chat, true, false, std::nullopt}, earlierTurns(200));
        Gtk::Window window;
        window.set_default_size(1000, 800);
        auto* view = Gtk::make_managed<ChatView>(*model, mirror);
        window.set_child(*view);
        if (!test::present(window)) state.SkipWithError("the window never drew");
        test::settle(std::chrono::milliseconds(300));

        auto socketPath = folder / "feed.sock";
        std::filesystem::remove(socketPath);
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        auto writer = feeder(listener, lines);

        int received = 0, frames = 0, layouts = 0, rowChanges = 0;
        std::string lastShown;
        auto painted = window.get_frame_clock()->signal_paint().connect([&] {
            ++frames;
            if (view->shownStreaming() != lastShown) {
                lastShown = view->shownStreaming();
                ++layouts;
            }
        });
        auto phases = std::make_unique<FramePhases>(window.get_frame_clock()->gobj());
        auto rows = view->transcript().model().store()->signal_items_changed().connect(
            [&](guint, guint, guint) { ++rowChanges; });
        // The main loop comes back to this every millisecond when it is free.
        auto last = Clock::now();
        Clock::duration longest{};
        int overAFrame = 0;
        auto probe = Glib::signal_timeout().connect(
            [&] {
                auto now = Clock::now();
                longest = std::max(longest, now - last);
                if (now - last > std::chrono::milliseconds(17)) ++overAFrame;
                last = now;
                return true;
            },
            1);

        auto channel = LineChannel<AgentEvent, AgentRequest>::connect(socketPath);
        channel->setOnMessage([&](AgentEvent event) {
            if (const auto* update = event.as<AgentEvent::Update>()) {
                mirror->apply(update->update);
                ++received;
            }
        });
        auto start = Clock::now();
        last = start;
        channel->start();
        test::runLoopUntil([&] { return received == deltas; }, std::chrono::seconds(120));
        // The last text reaches the screen.
        test::runLoopUntil([&] { return view->shownStreaming() == *mirror->log().streaming() && frames > 0; },
                           std::chrono::seconds(5));
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);

        probe.disconnect();
        painted.disconnect();
        gint64 longestLayout = phases->longestLayout, longestRender = phases->longestRender;
        phases.reset();
        rows.disconnect();
        channel.reset();
        writer.join();
        close(listener);
        state.counters["received"] = received;
        state.counters["longestStallMs"] = std::chrono::duration<double, std::milli>(longest).count() - 1;
        state.counters["stallsOverAFrame"] = overAFrame;
        state.counters["framesPerSecond"] = frames / seconds;
        state.counters["longestLayoutMs"] = double(longestLayout) / 1000;
        state.counters["longestRenderMs"] = double(longestRender) / 1000;
        state.counters["streamingLayouts"] = layouts;
        state.counters["rowChanges"] = rowChanges;
        window.destroy();
        test::settle(std::chrono::milliseconds(100));
    }
}
BENCHMARK(BM_StreamingAnswer)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumbra
