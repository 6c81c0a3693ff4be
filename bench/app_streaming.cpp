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
// A long answer, below 20 earlier items: text of 256 KB to 2 MB in deltas of 16 KB,
// either one fenced code block (second argument 0) or the same lines each a short
// paragraph of its own (1), one paragraph that never breaks a line (2) or a code block
// of one line, as minified code or a line of data is (3); then the answer's own message
// ends it.
//  - processorMs: the processor time the app's process spent until the last text
//    showed.
//  - longestStallMs, stallsOverAFrame, longestLayoutMs, longestRenderMs: as above, while
//    the text streams.
//  - endMs: from the answer's message to the first frame drawn after it, when the
//    streamed text becomes a reply of the transcript.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <optional>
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
// The size of one delta of a long text.
constexpr std::size_t pieceBytes = 16 * 1024;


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

std::string deltaLine(const std::string& chatID, std::string text) {
    ClaudeEvent::TextDelta delta{std::string("msg-live"), 0, std::move(text)};
    return encodeLine(AgentEvent{AgentEvent::Update{chatID, ChatUpdate{ChatOp{ChatOp::Event{ClaudeEvent{delta}}}}}}) + "\n";
}

// What one answer's streaming cost the app.
struct Streamed {
    int received = 0;
    double seconds = 0;
    double processorMs = 0;  // the whole process's, all its threads
    Clock::duration longestStall{};
    int stallsOverAFrame = 0;
    int frames = 0;
    int streamingLayouts = 0;
    int rowChanges = 0;
    gint64 longestLayout = 0, longestRender = 0;
    // The answer's end: the streamed text becoming a reply of the transcript.
    double endMs = 0;
    Clock::duration endStall{};
};

double processorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Streams the `count` deltas of `lines` through a real socket into a chat view below
// `earlier` turns, then, when `ending` is given, ends the answer with that message.
Streamed stream(benchmark::State& state, const std::string& chatID, const std::string& lines, int count, int earlier,
                const std::optional<std::string>& ending) {
    test::TempDir folder;
    auto model = bench::model(folder.path());
    auto project = Project::make(UUID::random(), "shop", folder.path().string(), Date::now());
    auto chat = Chat::make(project.id, chatID, "Explain the checkout", Date::now());
    auto mirror = std::make_shared<ChatMirror>(chat, project, [](const AgentRequest&) {});
    mirror->load(ChatState{chat, true, false, std::nullopt}, earlierTurns(earlier));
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

    Streamed out;
    std::string lastShown;
    auto painted = window.get_frame_clock()->signal_paint().connect([&] {
        ++out.frames;
        if (view->shownStreaming().size() != lastShown.size() || view->shownStreaming() != lastShown) {
            lastShown = view->shownStreaming();
            ++out.streamingLayouts;
        }
    });
    auto phases = std::make_unique<FramePhases>(window.get_frame_clock()->gobj());
    auto rows = view->transcript().model().store()->signal_items_changed().connect(
        [&](guint, guint, guint) { ++out.rowChanges; });
    // The main loop comes back to this every millisecond when it is free.
    auto last = Clock::now();
    auto probe = Glib::signal_timeout().connect(
        [&] {
            auto now = Clock::now();
            out.longestStall = std::max(out.longestStall, now - last);
            if (now - last > std::chrono::milliseconds(17)) ++out.stallsOverAFrame;
            last = now;
            return true;
        },
        1);

    auto channel = LineChannel<AgentEvent, AgentRequest>::connect(socketPath);
    channel->setOnMessage([&](AgentEvent event) {
        if (const auto* update = event.as<AgentEvent::Update>()) {
            mirror->apply(update->update);
            ++out.received;
        }
    });
    auto start = Clock::now();
    double processorStart = processorMilliseconds();
    last = start;
    channel->start();
    test::runLoopUntil([&] { return out.received == count; }, std::chrono::minutes(10));
    // The last text reaches the screen.
    test::runLoopUntil([&] { return view->shownStreaming() == *mirror->log().streaming() && out.frames > 0; },
                       std::chrono::minutes(5));
    out.longestStall = std::max(out.longestStall, Clock::now() - last);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.processorMs = processorMilliseconds() - processorStart;
    probe.disconnect();
    painted.disconnect();
    out.longestLayout = phases->longestLayout;
    out.longestRender = phases->longestRender;
    phases.reset();
    rows.disconnect();

    if (ending) {
        // The answer's own message replaces what streamed; the first frame after it
        // draws the reply.
        int frames = 0;
        auto drawn = window.get_frame_clock()->signal_paint().connect([&] { ++frames; });
        auto endStart = Clock::now();
        mirror->apply(ChatUpdate{ChatOp{ChatOp::Event{
            ClaudeEvent{ClaudeEvent::Assistant{"msg-live", {ClaudeBlock{ClaudeBlock::Text{*ending}}}}}}}});
        test::runLoopUntil([&] { return frames > 0; }, std::chrono::minutes(5));
        out.endStall = Clock::now() - endStart;
        out.endMs = std::chrono::duration<double, std::milli>(out.endStall).count();
        drawn.disconnect();
    }
    channel.reset();
    writer.join();
    close(listener);
    window.destroy();
    test::settle(std::chrono::milliseconds(100));
    return out;
}

void BM_StreamingAnswer(benchmark::State& state) {
    test::GtkSession::get();
    auto chatID = UUID::random().lowercase();
    std::string lines;
    for (int i = 0; i < deltas; ++i)
        lines += deltaLine(chatID, "word" + std::to_string(i % 10) + (i % 40 == 39 ? "\n\n" : " "));
    for (auto _ : state) {
        auto out = stream(state, chatID, lines, deltas, 200, std::nullopt);
        state.SetIterationTime(out.seconds);
        state.counters["received"] = out.received;
        state.counters["longestStallMs"] = std::chrono::duration<double, std::milli>(out.longestStall).count() - 1;
        state.counters["stallsOverAFrame"] = out.stallsOverAFrame;
        state.counters["framesPerSecond"] = out.frames / out.seconds;
        state.counters["longestLayoutMs"] = double(out.longestLayout) / 1000;
        state.counters["longestRenderMs"] = double(out.longestRender) / 1000;
        state.counters["streamingLayouts"] = out.streamingLayouts;
        state.counters["rowChanges"] = out.rowChanges;
    }
}
BENCHMARK(BM_StreamingAnswer)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// What a long text is made of: one fenced code block of code lines, each code line a
// short paragraph of its own, one paragraph of prose that never breaks a line, or one
// fenced code block of one line.
enum class LongText { codeBlock, shortParagraphs, oneParagraph, oneCodeLine };

// A text of `kilobytes` of the `kind` given.
std::string longText(std::size_t kilobytes, LongText kind) {
    bool code = kind == LongText::codeBlock || kind == LongText::oneCodeLine;
    std::string text = code ? "Here is the whole file:\n\n```cpp\n" : "";
    for (int i = 0; text.size() < kilobytes * 1024; ++i) {
        auto n = std::to_string(i);
        if (kind == LongText::oneCodeLine) {
            text += "{\"line\":" + n + ",\"total\":price(" + n + ")*quantity(" + n + ")},";
            continue;
        }
        if (kind == LongText::oneParagraph) {
            text += "The order's line " + n + " costs its *price* times its quantity, and **line " + n + "** adds it. ";
            continue;
        }
        text += "    total += price(line" + n + ") * quantity(line" + n + ");  // line " + n + " of the order\n";
        if (kind == LongText::shortParagraphs) text += "\n";
    }
    if (kind == LongText::oneCodeLine) text += "\n";
    if (code) text += "```\n\nThat is all of it.";
    return text;
}

void BM_StreamingLongText(benchmark::State& state) {
    test::GtkSession::get();
    auto text = longText(std::size_t(state.range(0)), LongText(state.range(1)));
    auto chatID = UUID::random().lowercase();
    std::string lines;
    int count = 0;
    for (std::size_t at = 0; at < text.size(); at += pieceBytes, ++count)
        lines += deltaLine(chatID, text.substr(at, pieceBytes));
    for (auto _ : state) {
        auto out = stream(state, chatID, lines, count, 20, text);
        state.SetIterationTime(out.seconds);
        state.counters["processorMs"] = out.processorMs;
        state.counters["longestStallMs"] = std::chrono::duration<double, std::milli>(out.longestStall).count() - 1;
        state.counters["stallsOverAFrame"] = out.stallsOverAFrame;
        state.counters["longestLayoutMs"] = double(out.longestLayout) / 1000;
        state.counters["longestRenderMs"] = double(out.longestRender) / 1000;
        state.counters["endMs"] = out.endMs;
    }
}
BENCHMARK(BM_StreamingLongText)
    ->ArgsProduct({{256, 1024, 2048}, {0, 1}})
    ->Args({256, 2})
    ->Args({1024, 2})
    ->Args({1024, 3})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumbra
