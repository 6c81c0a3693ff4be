// The host-mode agent under load, each against a fresh agent program with
// tools/fake-claude as Claude Code:
// - IdleClients: resident memory with 1,000 connected clients doing nothing (each has
//   asked one question first, so the agent has really taken it in);
// - FastReader: one client reading flat out while a chat's Claude Code writes 600,000
//   text deltas flat out: how many reach it, how fast, and the agent's peak memory;
// - HugeLineStall: the longest wait seen by a client asking questions in a loop while
//   another client sends one 60 MiB line (a message to a chat), against the longest
//   wait without it;
// - StalledRelay: FastReader with a paired phone watching the chat through
//   tools/stand-in-relay, which stops reading once the phone is in (its connections
//   stay open): the agent's peak memory, whether it dropped the relay, and its memory
//   once the relay reads again and the link is back;
// - RelayText: one long text from the relay, as a paired phone's text that is no sealed
//   frame, as a phone's sealed request padded to that length, or as a message of the
//   relay that is one long JSON string: the agent's peak memory beyond what it held
//   before, against the text's bytes, and the close code the phone got (1000: the agent
//   closed it alone; 4503: the agent dropped the relay, and every phone with it).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/AgentSocket.h"
#include "Remote/PairingOffer.h"
#include "Support/UUID.h"
#include "common/ChildProcess.h"
#include "common/FakeClaude.h"
#include "common/MirrorProcess.h"
#include "common/RawPhone.h"
#include "common/ProcStatus.h"
#include "common/RawSocket.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using Clock = std::chrono::steady_clock;

namespace {

// A fresh agent in an isolated home whose `claude` is fake-claude.
struct Agent {
    IsolatedHome home;
    FakeClaude claude;
    std::unique_ptr<ChildProcess> process;
    Project project = Project::make(UUID::random(), "shop", (home.path() / "shop").string(), Date::now());
    Chat chat = Chat::make(project.id, UUID::random().lowercase(), "Chat", Date::now());

    explicit Agent(const std::string& script = "echo") {
        claude.script(script);
        installClaude(home.path(), FakeClaude::executable());
        std::filesystem::create_directories(project.path);
        process = std::make_unique<ChildProcess>(std::vector<std::string>{buildPath("LumbraAgent/lumbra-agent").string()},
                                                 environmentWith({}), home.path() / "agent.log");
        auto record = AgentSocket::path().parent_path() / "agent.pid";
        runLoopUntil([&] { return readFile(record) == std::to_string(process->pid()) + "\n"; });
    }
    long kB(const char* field) const { return procStatus(process->pid(), field); }
};

int connectRaw() { return connectUnix(AgentSocket::path()); }

const std::string workspaceRequest = R"({"workspace":{}})";

void raiseFileLimit() {
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

void IdleClients(benchmark::State& state) {
    raiseFileLimit();
    const int clients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Agent agent;
        int warm = connectRaw();
        ask(warm, workspaceRequest);
        const long before = agent.kB("VmRSS");
        std::vector<int> fds;
        for (int i = 0; i < clients; ++i) {
            fds.push_back(connectRaw());
            if (ask(fds.back(), workspaceRequest).empty()) {
                state.SkipWithError("a client was not answered");
                break;
            }
        }
        const long after = agent.kB("VmRSS");
        state.counters["rss_before_MB"] = double(before) / 1024;
        state.counters["rss_MB"] = double(after) / 1024;
        state.counters["per_idle_client_KB"] = double(after - before) / clients;
        for (int fd : fds) ::close(fd);
        ::close(warm);
    }
}

std::string floodScript(long deltas) {
    return "init\nwait \"type\":\"user\"\nprint-repeat " + std::to_string(deltas) +
           R"( {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x1y"}}})"
           "\nreply done\nresult\n";
}

// Opens the agent's chat on a client of its own, sends it a message and reads flat out
// until `deltas` text deltas came (or two minutes passed); the counters of FastReader.
void readFlood(benchmark::State& state, Agent& agent, long deltas) {
    int fd = connectRaw();
    const auto start = Clock::now();
    sendAll(fd, encodeLine(AgentRequest{AgentRequest::Open{agent.project, agent.chat}}) + "\n" +
                    encodeLine(AgentRequest{AgentRequest::Send{agent.chat.id, "Go"}}) + "\n");
    long seen = 0;
    std::string buffer;
    std::vector<char> chunk(1 << 16);
    const auto giveUp = start + std::chrono::seconds(120);
    while (seen < deltas && Clock::now() < giveUp) {
        ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) break;
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        auto last = buffer.rfind('\n');
        if (last == std::string::npos) continue;
        for (std::size_t at = 0; (at = buffer.find("x1y", at)) != std::string::npos && at < last; at += 3) ++seen;
        buffer.erase(0, last + 1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["deltas_sent"] = double(deltas);
    state.counters["deltas_delivered"] = double(seen);
    state.counters["deltas_per_s"] = double(seen) / seconds;
    state.counters["rss_peak_MB"] = double(agent.kB("VmHWM")) / 1024;
    state.counters["rss_after_MB"] = double(agent.kB("VmRSS")) / 1024;
    state.counters["reader_dropped"] = seen < deltas ? 1 : 0;
    ::close(fd);
}

void FastReader(benchmark::State& state) {
    const long deltas = state.range(0);
    for (auto _ : state) {
        Agent agent(floodScript(deltas));
        readFlood(state, agent, deltas);
    }
}

// The longest round trip of `workspace` questions asked in a loop for as long as `busy`
// holds.
double longestWait(const std::function<void()>& busy) {
    std::atomic<bool> stop{false};
    std::atomic<double> longest{0};
    std::thread asker([&] {
        int fd = connectRaw();
        while (!stop) {
            auto start = Clock::now();
            if (ask(fd, workspaceRequest).empty()) break;
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (ms > longest) longest = ms;
        }
        ::close(fd);
    });
    busy();
    stop = true;
    asker.join();
    return longest;
}

void HugeLineStall(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    for (auto _ : state) {
        Agent agent;
        const double quiet = longestWait([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
        const std::string line =
            encodeLine(AgentRequest{AgentRequest::Send{UUID::random().lowercase(), std::string(size, 'x')}});
        double handled = 0;
        const double busy = longestWait([&] {
            int fd = connectRaw();
            auto start = Clock::now();
            // Answered once the huge line before it has been read, decoded and handled.
            ask(fd, line + "\n" + workspaceRequest);
            handled = std::chrono::duration<double>(Clock::now() - start).count();
            ::close(fd);
        });
        state.counters["line_MiB"] = double(size >> 20);
        state.counters["longest_wait_quiet_ms"] = quiet;
        state.counters["longest_wait_during_line_ms"] = busy;
        state.counters["line_handled_s"] = handled;
        state.counters["rss_peak_MB"] = double(agent.kB("VmHWM")) / 1024;
    }
}

// The Remote Control status after `command`, from the next `remote` event on `fd` (the
// reply, or a broadcast of a change just before it).
std::optional<RemoteStatus> remote(int fd, RemoteCommand command) {
    auto nextLine = [fd] {
        std::string line;
        char byte;
        while (::recv(fd, &byte, 1, 0) == 1 && byte != '\n') line += byte;
        return line;
    };
    std::string line = ask(fd, encodeLine(AgentRequest{AgentRequest::Remote{std::move(command)}}));
    for (; !line.empty(); line = nextLine()) {
        try {
            auto event = decodeLine<AgentEvent>(line);
            if (const auto* remote = event.as<AgentEvent::Remote>()) return remote->status;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Asks for the status until `holds` (or `patience` passed).
std::optional<RemoteStatus> remoteUntil(int fd, const std::function<bool(const RemoteStatus&)>& holds,
                                        std::chrono::seconds patience = std::chrono::seconds(60)) {
    const auto giveUp = Clock::now() + patience;
    while (Clock::now() < giveUp) {
        auto status = remote(fd, RemoteCommand{RemoteCommand::Status{}});
        if (!status) return std::nullopt;
        if (holds(*status)) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// tools/stand-in-relay in a process of its own; its first line is its address.
struct BenchRelay {
    TempDir folder;
    ChildProcess process{{buildPath("tools/stand-in-relay/stand-in-relay").string()}, environmentWith({}),
                         folder / "relay.log", true};

    std::string line() {
        std::vector<std::string> taken;
        runLoopUntil([&] { return !(taken = process.takeLines()).empty(); });
        return taken.empty() ? std::string() : taken.front();
    }
    void write(const std::string& text) { process.write(text); }
};

// Remote Control on through the relay at `address`, with an offer: the status once the
// link is up and shows it.
std::optional<RemoteStatus> linkWithOffer(int control, const std::string& address) {
    remote(control, RemoteCommand{RemoteCommand::Enable{address}});
    remote(control, RemoteCommand{RemoteCommand::NewOffer{}});
    return remoteUntil(control, [](const RemoteStatus& s) { return s.linked && s.offer; });
}

void StalledRelay(benchmark::State& state) {
    const long deltas = state.range(0);
    const bool stall = state.range(1) != 0;
    for (auto _ : state) {
        Agent agent(floodScript(deltas));
        BenchRelay relay;
        auto relayLine = [&] { return relay.line(); };
        const std::string address = relayLine();
        int control = connectRaw();
        auto offered = linkWithOffer(control, address);
        if (!offered) {
            state.SkipWithError("the relay link didn't come up");
            return;
        }
        // The relay admits the phone once the offer's access list has reached it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        MirrorProcess phone(*offered->offer, agent.project, agent.chat, {});
        if (phone.line() != "loaded") {
            state.SkipWithError("the phone didn't pair and load");
            return;
        }
        if (stall) relay.write("stall\n");
        if (stall && relayLine() != "ok") {
            state.SkipWithError("the relay didn't stall");
            return;
        }
        readFlood(state, agent, deltas);
        // Statuses told before the flood may still wait on the socket: ask until a drop
        // shows, for a while.
        auto dropped = remoteUntil(control, [](const RemoteStatus& s) { return !s.linked; }, std::chrono::seconds(5));
        state.counters["relay_dropped"] = dropped ? 1 : 0;
        if (stall) relay.write("resume\n");
        if (stall) relayLine();
        auto back = remoteUntil(control, [](const RemoteStatus& s) { return s.linked; });
        state.counters["relinked"] = back ? 1 : 0;
        // What the agent still holds once the relay reads again: a dropped link's queue
        // went with it; a kept one drains at the relay's pace, here for up to 30 seconds.
        long settled = agent.kB("VmRSS");
        for (int tries = 0; settled > (64 << 10) && tries < 150; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            settled = agent.kB("VmRSS");
        }
        state.counters["rss_relinked_MB"] = double(settled) / 1024;
        ::close(control);
    }
}

// What RelayText sends.
enum class Text { unsealed, request, relayString };

void RelayText(benchmark::State& state) {
    const auto kind = static_cast<Text>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        Agent agent;
        BenchRelay relay;
        auto relayLine = [&] { return relay.line(); };
        const std::string address = relayLine();
        int control = connectRaw();
        auto offered = linkWithOffer(control, address);
        auto offer = offered ? PairingOffer::parse(*offered->offer) : std::nullopt;
        if (!offer) {
            state.SkipWithError("the relay link didn't come up");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        RawPhone phone(address, offer->relayID, offer->macKey, offer->secret);
        bool welcomed = phone.handshake();
        if (welcomed) phone.send({RemoteFrame::Pair{offer->secret, "Bench"}});
        auto welcome = welcomed ? phone.nextFrame() : std::nullopt;
        if (!welcome || !welcome->as<RemoteFrame::Welcome>()) {
            state.SkipWithError("the phone wasn't admitted");
            return;
        }
        std::string text;
        if (kind == Text::unsealed) {
            text.assign(size, 'A');
        } else if (kind == Text::request) {
            // Padded so that the sealed text, Base64 of the bytes and their 16-byte tag, has
            // `size` characters (a multiple of four).
            const std::string head = R"({"pad":")", tail = R"(","request":{"_0":{"library":{}}}})";
            text = phone.session->seal(head + std::string(size / 4 * 3 - 16 - head.size() - tail.size(), 'x') + tail);
        } else {
            text = "to-mac \"" + std::string(size, 'x') + "\"\n";
        }
        // The peak starts again from what the agent holds now.
        writeFile("/proc/" + std::to_string(agent.process->pid()) + "/clear_refs", "5");
        const long before = agent.kB("VmRSS");
        bool handled = false;
        if (kind == Text::relayString) {
            relay.write(text);
            relayLine();
            // The relay's messages are handled in order: once this one is, the string was.
            relay.write("error after the string\n");
            relayLine();
            handled = remoteUntil(control, [](const RemoteStatus& s) {
                          return s.problem == "The relay refused this computer: after the string";
                      }).has_value();
        } else {
            phone.sendText(std::move(text));
            if (kind == Text::unsealed) {
                handled = phone.waitForEnd();
            } else {
                while (auto frame = phone.nextFrame()) {
                    const auto* event = frame->as<RemoteFrame::Event>();
                    if ((handled = event && event->event.as<AgentEvent::Library>())) break;
                }
            }
        }
        const long peak = agent.kB("VmHWM");
        state.counters["text_MB"] = double(size) / 1e6;
        state.counters["handled"] = handled ? 1 : 0;
        if (phone.end()) state.counters["phone_close_code"] = phone.end()->closeCode;
        state.counters["rss_before_MB"] = double(before) / 1024;
        state.counters["peak_growth_MB"] = double(peak - before) * 1024 / 1e6;
        state.counters["growth_per_text_byte"] = double(peak - before) * 1024 / double(size);
        ::close(control);
    }
}

}  // namespace

BENCHMARK(IdleClients)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FastReader)->Arg(600'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HugeLineStall)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StalledRelay)->Args({200'000, 1})->Args({600'000, 1})->Args({1'200'000, 1})->Args({600'000, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// 64 MiB less 64 bytes: a relay message of it stays within 64 MiB; less 8: it doesn't.
BENCHMARK(RelayText)
    ->Args({int(Text::unsealed), (64 << 20) - 64})
    ->Args({int(Text::unsealed), (64 << 20) - 8})
    ->Args({int(Text::request), (64 << 20) - 64})
    ->Args({int(Text::relayString), 60'000'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
