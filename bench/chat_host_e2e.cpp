// End-to-end streaming: a stand-in Claude Code child writes text deltas, a real chat run
// reads them, the chat host fans them out over the agent socket, and a ChatMirror in
// another process (tools/mirror-client) applies them. Reports deltas per second at the
// mirror, the latency from the child's write to the mirror's apply, and the processor
// time per delta of the agent (this process: its main loop and the reader thread) and of
// the mirror.
//
// throughRelay does the same for a paired phone: the host seals every update for it,
// tools/stand-in-relay carries it, and a mirror-client pairing through the relay
// (RemoteClient) opens and applies it; a socket mirror of the same chat in the same run
// gives the latency the phone's road adds.
//
// This program is also the child: started as `claude` with LUMBRA_BENCH_ROLE=child, it
// answers the first user message with LUMBRA_BENCH_DELTAS deltas, each carrying its
// CLOCK_MONOTONIC write time, at LUMBRA_BENCH_RATE deltas per second (0: flat out, in
// writes of about 64 KiB).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include <glibmm/main.h>

#include "Agent/AgentSocket.h"
#include "Agent/ChatHost.h"
#include "Support/JSONValue.h"
#include "common/ChildProcess.h"
#include "common/MirrorProcess.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

std::int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// User and system time of this process, all threads.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the main loop until `done`, looking every few milliseconds: the loop then does the
// agent's own work only, without a timer made and dropped on every turn.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    auto loop = Glib::MainLoop::create();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = false;
    auto look = Glib::signal_timeout().connect(
        [&] {
            finished = done();
            if (finished || std::chrono::steady_clock::now() >= deadline) loop->quit();
            return true;
        },
        5);
    loop->run();
    look.disconnect();
    return finished;
}

// Writes one line: at once, or with `gather` in writes of about 64 KiB, as a busy process
// writes to its pipe while streaming flat out.
void writeLine(const std::string& line, bool gather = false) {
    static std::string out;
    out += line;
    out += '\n';
    if (gather && out.size() < 65536) return;
    for (std::size_t done = 0; done < out.size();) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) std::exit(0);
        done += static_cast<std::size_t>(n);
    }
    out.clear();
}

int runChild(int argc, char** argv) {
    std::string session;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--session-id" || std::string(argv[i]) == "--resume") session = argv[i + 1];
    const long count = std::strtol(std::getenv("LUMBRA_BENCH_DELTAS"), nullptr, 10);
    const double rate = std::strtod(std::getenv("LUMBRA_BENCH_RATE"), nullptr);
    bool answered = false;
    for (std::string line; std::getline(std::cin, line);) {
        auto value = JSONValue::parse(line).value_or(JSONValue{});
        if (value["type"].string() == "control_request") {
            writeLine(JSONValue::object({{"type", "control_response"},
                                         {"response", JSONValue::object({{"subtype", "success"},
                                                                         {"request_id", value["request_id"]},
                                                                         {"response", JSONValue::Object{}}})}})
                          .line());
            continue;
        }
        if (value["type"].string() != "user" || answered) continue;
        answered = true;
        writeLine(JSONValue::object({{"type", "system"}, {"subtype", "init"}, {"session_id", session}, {"cwd", "/"}}).line());
        const std::int64_t start = monotonicNanos();
        for (long i = 0; i < count; ++i) {
            if (rate > 0) {
                std::int64_t due = start + std::int64_t(double(i) * 1e9 / rate);
                timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            }
            writeLine(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"t)" +
                          std::to_string(monotonicNanos()) + R"("}}})",
                      rate <= 0);
        }
        writeLine(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"done"}]}})");
        writeLine(JSONValue::object({{"type", "result"},
                                     {"subtype", "success"},
                                     {"is_error", false},
                                     {"result", "done"},
                                     {"session_id", session}})
                      .line());
    }
    return 0;
}

// A temp HOME where this program is `claude`, and a project with a chat in it.
struct Setup {
    IsolatedHome home;
    ScopedEnv role{"LUMBRA_BENCH_ROLE", "child"};
    ScopedEnv count, pace;
    Project project;
    Chat chat;

    Setup(long deltas, long rate)
        : count("LUMBRA_BENCH_DELTAS", std::to_string(deltas)), pace("LUMBRA_BENCH_RATE", std::to_string(rate)) {
        std::filesystem::create_directories(home.path() / ".local/bin");
        std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), home.path() / ".local/bin/claude");
        std::filesystem::create_directories(home.path() / "shop");
        project = Project::make(UUID::random(), "shop", (home.path() / "shop").string(), Date::now());
        chat = Chat::make(project.id, UUID::random().lowercase(), "New chat", Date::now());
    }

    // Whether the chat's turn is over within two minutes.
    bool turnEnds(ChatHost& host) const {
        return runUntil(
            [&] {
                ChatRun* run = host.runFor(chat.id);
                return run && !run->state().isWorking && run->log().items().size() >= 2;
            },
            std::chrono::seconds(120));
    }
};

// The mirror's latency figures, when every delta reached it.
const JSONValue* latencyOf(const JSONValue& result, long deltas) {
    const JSONValue& latency = result["latency"];
    if (!latency.object() || latency["count"].number().value_or(0) < double(deltas)) return nullptr;
    return &latency;
}

void endToEnd(benchmark::State& state) {
    const long deltas = state.range(0);
    const long rate = state.range(1);
    for (auto _ : state) {
        Setup setup(deltas, rate);
        const double agentBefore = processorSeconds();
        ChatHost host;
        host.start(AgentSocket::path(), false);
        MirrorProcess mirror(host.path(), setup.project, setup.chat, {"--send", "go", "--latency"});
        if (mirror.line() != "loaded") {
            state.SkipWithError("the mirror didn't load");
            return;
        }
        bool done = setup.turnEnds(host);
        const double agentSeconds = processorSeconds() - agentBefore;
        auto result = mirror.finish();
        host.stopAll();
        const JSONValue* latency = latencyOf(result, deltas);
        if (!done || !latency) {
            state.SkipWithError("not every delta reached the mirror");
            return;
        }
        double seconds = (*latency)["seconds"].number().value_or(0);
        state.counters["deltas_per_s"] = seconds > 0 ? double(deltas) / seconds : 0;
        state.counters["median_us"] = (*latency)["medianMicros"].number().value_or(0);
        state.counters["p99_us"] = (*latency)["p99Micros"].number().value_or(0);
        state.counters["agent_cpu_ns_per_delta"] = agentSeconds * 1e9 / double(deltas);
        state.counters["mirror_cpu_ns_per_delta"] = (*latency)["cpuSeconds"].number().value_or(0) * 1e9 / double(deltas);
    }
}

void throughRelay(benchmark::State& state) {
    const long deltas = state.range(0);
    const long rate = state.range(1);
    for (auto _ : state) {
        Setup setup(deltas, rate);
        TempDir relayFolder;
        ChildProcess relay({buildPath("tools/stand-in-relay/stand-in-relay").string(), "--record",
                            (relayFolder / "record.jsonl").string()},
                           environmentWith({}), relayFolder / "relay.log", true);
        std::vector<std::string> lines;
        runLoopUntil([&] { return !(lines = relay.takeLines()).empty(); });
        if (lines.empty()) {
            state.SkipWithError("the stand-in relay didn't start");
            return;
        }
        ChatHost host;
        host.start(AgentSocket::path(), true);
        host.remote(RemoteCommand{RemoteCommand::Enable{lines[0]}});
        host.remote(RemoteCommand{RemoteCommand::NewOffer{}});
        // The relay admits the phone once the offer's access list has reached it.
        bool ready = runLoopUntil([&] {
            return host.remoteStatus().linked && readFile(relayFolder / "record.jsonl").find(R"(\"update\")") != std::string::npos;
        });
        auto offer = host.remoteStatus().offer;
        if (!ready || !offer) {
            state.SkipWithError("the relay link didn't come up");
            return;
        }
        MirrorProcess phone(*offer, setup.project, setup.chat, {"--latency"});
        if (phone.line() != "loaded") {
            state.SkipWithError("the phone didn't pair and load");
            return;
        }
        MirrorProcess app(host.path(), setup.project, setup.chat, {"--send", "go", "--latency"});
        if (app.line() != "loaded") {
            state.SkipWithError("the socket mirror didn't load");
            return;
        }
        bool done = setup.turnEnds(host);
        auto phoneResult = phone.finish();
        auto appResult = app.finish();
        host.stopAll();
        const JSONValue* phoneLatency = latencyOf(phoneResult, deltas);
        const JSONValue* appLatency = latencyOf(appResult, deltas);
        if (!done || !phoneLatency || !appLatency) {
            state.SkipWithError("not every delta reached both mirrors");
            return;
        }
        double seconds = (*phoneLatency)["seconds"].number().value_or(0);
        double phoneMedian = (*phoneLatency)["medianMicros"].number().value_or(0);
        double appMedian = (*appLatency)["medianMicros"].number().value_or(0);
        state.counters["phone_deltas_per_s"] = seconds > 0 ? double(deltas) / seconds : 0;
        state.counters["phone_median_us"] = phoneMedian;
        state.counters["phone_p99_us"] = (*phoneLatency)["p99Micros"].number().value_or(0);
        state.counters["socket_median_us"] = appMedian;
        state.counters["socket_p99_us"] = (*appLatency)["p99Micros"].number().value_or(0);
        state.counters["added_median_us"] = phoneMedian - appMedian;
    }
}

}  // namespace

// Flat out, paced at the sustained target of 50,000 deltas per second, and at 1,000.
BENCHMARK(endToEnd)->Args({200000, 0})->Args({200000, 50000})->Args({3000, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Through the relay to a phone: flat out, and paced at 5,000 and 1,000 deltas per second.
BENCHMARK(throughRelay)->Args({50000, 0})->Args({20000, 5000})->Args({3000, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (const char* role = std::getenv("LUMBRA_BENCH_ROLE"); role && std::string(role) == "child") return runChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
