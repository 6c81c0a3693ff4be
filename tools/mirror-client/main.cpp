// mirror-client SOCKET|PAIRING_LINK PROJECT_JSON CHAT_JSON [--send TEXT] [--allow] [--latency]
//
// A client of the agent socket in a process of its own, as the app is, or given a
// pairing link instead of the socket's path, a phone that pairs through the relay
// (RemoteClient) and then does the same; a failed pairing prints "failed: " and why and
// exits with 1. It opens the chat,
// keeps a ChatMirror of it and prints "loaded" once the snapshot is in. With --send it
// then sends TEXT from the mirror; with --allow it answers every permission request
// from the mirror with "allow". When its standard input ends it makes sure every update
// sent before has arrived, prints one JSON line {"state":…,"log":…} (socket coding) and
// exits. With --latency, text deltas whose text is "t" followed by a CLOCK_MONOTONIC
// time in nanoseconds are timed at their apply, and the line also holds "latency":
// {"count","medianMicros","p99Micros","seconds","cpuSeconds"} (seconds from the first
// apply to the last; the processor time the client used in all).

#include <glib-unix.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <glibmm/main.h>

#include "Agent/AgentEvent.h"
#include "Agent/ChatMirror.h"
#include "Agent/LineChannel.h"
#include "Remote/PairingOffer.h"
#include "Remote/RemoteClient.h"
#include "Support/Coding.h"

using namespace lumbra;

namespace {

std::int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Options {
    std::string socket;
    std::optional<PairingOffer> offer;  // a phone, through the relay
    Project project;
    Chat chat;
    std::optional<std::string> send;
    bool allow = false;
    bool latency = false;
};

Options parse(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: mirror-client SOCKET PROJECT_JSON CHAT_JSON [--send TEXT] [--allow] [--latency]\n";
        std::exit(2);
    }
    Options options;
    options.socket = argv[1];
    options.offer = PairingOffer::parse(options.socket);
    options.project = decodeLine<Project>(argv[2]);
    options.chat = decodeLine<Chat>(argv[3]);
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--send" && i + 1 < argc)
            options.send = argv[++i];
        else if (arg == "--allow")
            options.allow = true;
        else if (arg == "--latency")
            options.latency = true;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    auto loop = Glib::MainLoop::create();
    std::unique_ptr<LineChannel<AgentEvent, AgentRequest>> channel;
    std::shared_ptr<RemoteClient> phone;
    auto send = [&](const AgentRequest& request) {
        if (phone)
            phone->send(request);
        else
            channel->send(request);
    };
    ChatMirror mirror(options.chat, options.project, send);

    std::set<std::string> answered;
    std::vector<std::int64_t> latencies;
    std::int64_t firstApply = 0, lastApply = 0;
    bool finishing = false;
    int status = 0;

    if (options.allow) {
        mirror.signalLog.connect([&] {
            for (const auto& request : mirror.log().pending())
                if (answered.insert(request.requestID).second) mirror.answer(request, ClaudePermissionDecision::allow());
        });
    }

    auto finish = [&] {
        JSONValue::Object out;
        out["state"] = encode(mirror.state());
        out["log"] = encode(mirror.log());
        if (options.latency) {
            std::sort(latencies.begin(), latencies.end());
            auto at = [&](double q) {
                return latencies.empty() ? 0.0 : double(latencies[std::size_t(q * double(latencies.size() - 1))]) / 1000.0;
            };
            JSONValue::Object latency;
            latency["count"] = JSONValue(double(latencies.size()));
            latency["medianMicros"] = JSONValue(at(0.5));
            latency["p99Micros"] = JSONValue(at(0.99));
            latency["seconds"] = JSONValue(double(lastApply - firstApply) / 1e9);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            latency["cpuSeconds"] = JSONValue(double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
            out["latency"] = JSONValue(std::move(latency));
        }
        std::cout << JSONValue(std::move(out)).line() << std::endl;
        loop->quit();
    };

    auto closed = [&] {
        status = 1;
        loop->quit();
    };
    auto received = [&](const AgentEvent& event) {
        if (auto* snapshot = event.as<AgentEvent::Snapshot>()) {
            if (snapshot->chatID != options.chat.id) return;
            bool first = !mirror.isLoaded();
            mirror.load(snapshot->state, snapshot->log);
            if (first) {
                std::cout << "loaded" << std::endl;
                if (options.send) mirror.send(*options.send);
            }
        } else if (auto* update = event.as<AgentEvent::Update>()) {
            if (update->chatID != options.chat.id) return;
            mirror.apply(update->update);
            if (!options.latency) return;
            const auto* op = update->update.as<ChatOp>();
            const auto* opEvent = op ? std::get_if<ChatOp::Event>(&op->value) : nullptr;
            const auto* delta = opEvent ? opEvent->event.as<ClaudeEvent::TextDelta>() : nullptr;
            if (!delta || delta->text.size() < 2 || delta->text[0] != 't') return;
            std::int64_t now = monotonicNanos();
            latencies.push_back(now - std::strtoll(delta->text.c_str() + 1, nullptr, 10));
            if (!firstApply) firstApply = now;
            lastApply = now;
        } else if (event.as<AgentEvent::Workspace>() && finishing) {
            finish();
        }
    };
    const AgentRequest open{AgentRequest::Open{options.project, options.chat}};
    if (options.offer) {
        phone = RemoteClient::make();
        phone->onEvent = received;
        phone->onClose = [&](const std::string&) { closed(); };
        // Asked before the welcome, the chat opens right after it.
        phone->send(open);
        phone->pair(*options.offer, "mirror-client", [&](RemoteClient::Paired result) {
            if (auto* error = std::get_if<RemoteClient::Error>(&result)) {
                std::cout << "failed: " << RemoteClient::describe(*error) << std::endl;
                closed();
            }
        });
    } else {
        channel = LineChannel<AgentEvent, AgentRequest>::connect(options.socket);
        channel->setOnReady([&] { channel->send(open); });
        channel->setOnClose(closed);
        channel->setOnMessage(received);
        channel->start();
    }

    // The end of standard input asks for the result; a workspace round trip first makes
    // sure every update the host sent before has been applied.
    g_unix_fd_add(
        STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            char buffer[256];
            if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>([&] {
            finishing = true;
            send(AgentRequest{AgentRequest::Workspace{}});
        }));
    loop->run();
    return status;
}
