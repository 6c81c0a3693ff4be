// Throughput of the agent socket's line channel: text-delta updates from a chat host's
// channel to a client's channel over a real Unix socket, encoded, framed and decoded.

#include <benchmark/benchmark.h>

#include <filesystem>

#include <giomm/init.h>
#include <giomm/socketlistener.h>
#include <glib.h>

#include "Agent/AgentEvent.h"
#include "Agent/AgentSocket.h"
#include "Agent/LineChannel.h"

using namespace lumbra;

namespace {

// The index goes into the text, so the messages of a batch differ and their lines vary a little in
// length.
AgentEvent delta(int index) {
    ClaudeEvent::TextDelta text{std::string("msg_01"), 0, "word " + std::to_string(index) + " "};
    return {AgentEvent::Update{"9b2c6f1e-3a7d-4c55-8e0b-2f4a6d8c1b3e", {ChatOp{ChatOp::Event{{text}}}}}};
}

void streamDeltas(benchmark::State& state) {
    Gio::init();
    gchar* folder = g_dir_make_tmp("lumbra-bench-XXXXXX", nullptr);
    std::filesystem::path path = std::filesystem::path(folder) / "agent.sock";
    g_free(folder);

    auto listener = Gio::SocketListener::create();
    Glib::RefPtr<Gio::SocketAddress> effective;
    listener->add_address(AgentSocket::address(path), Gio::Socket::Type::STREAM, Gio::Socket::Protocol::DEFAULT,
                          effective);
    Glib::RefPtr<Gio::SocketConnection> accepted;
    // The callback runs only while the main context is iterated, in the wait below. It fills
    // accepted by reference, which both ends that wait and gives the host its connection.
    listener->accept_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) { accepted = listener->accept_finish(result); });

    auto client = LineChannel<AgentEvent, AgentRequest>::connect(path);
    std::int64_t received = 0;
    client->setOnMessage([&](AgentEvent) { ++received; });
    client->start();
    while (!accepted) g_main_context_iteration(nullptr, TRUE);
    // The type arguments mirror the client's: it takes in events and sends requests, the host the
    // reverse.
    LineChannel<AgentRequest, AgentEvent> host(accepted);
    host.start();

    const int batch = static_cast<int>(state.range(0));
    std::vector<AgentEvent> events;
    for (int i = 0; i < batch; ++i) events.push_back(delta(i));
    std::int64_t expected = 0;
    // Both counters run on across iterations. Each pass queues a whole batch, then drives the main
    // loop until the client has had all of it, so nothing is left over for the next pass.
    for (auto _ : state) {
        for (const auto& event : events) host.send(event);
        expected += batch;
        while (received < expected) g_main_context_iteration(nullptr, TRUE);
    }
    state.SetItemsProcessed(expected);
    // The client is declared before received and would outlive it at the end of the scope, with a
    // callback that still refers to it.
    client.reset();
    listener->close();
    std::filesystem::remove_all(path.parent_path());
}

}  // namespace

BENCHMARK(streamDeltas)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
