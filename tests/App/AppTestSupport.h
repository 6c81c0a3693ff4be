#pragma once

#include <algorithm>

// Stand-ins for what the app model reaches outside itself: a timer moved by hand, the
// dialogs answered by the test, a listener that plays the agent, and the reaping of
// agents that the model launched detached.

#include <signal.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/LineChannel.h"
#include "Model/AppDialogs.h"
#include "Model/Timer.h"
#include "common/AgentProgram.h"
#include "common/RecordedAgent.h"
#include "common/TestListener.h"
#include "common/TestSupport.h"

namespace lumbra::test {

// Keeps every delayed call; the test runs them when it likes.
class ManualTimer {
public:
    struct Call {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };

    Timer timer() {
        return {[this](std::chrono::milliseconds delay, std::function<void()> work) {
            calls.push_back({delay, std::move(work)});
        }};
    }
    // Runs the oldest waiting call; false when none waits.
    bool fire() {
        if (calls.empty()) return false;
        auto call = std::move(calls.front());
        calls.pop_front();
        call.work();
        return true;
    }
    // Runs the oldest waiting call of that delay; false when none waits.
    bool fire(std::chrono::milliseconds delay) {
        auto call = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.delay == delay; });
        if (call == calls.end()) return false;
        auto work = std::move(call->work);
        calls.erase(call);
        work();
        return true;
    }
    std::deque<Call> calls;
};

// Answers the model's dialogs with what the test queued, recording what was asked.
class ScriptedDialogs : public AppDialogs {
public:
    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> answer) override {
        requests.push_back(request);
        auto folder = folders.empty() ? std::nullopt : folders.front();
        if (!folders.empty()) folders.pop_front();
        answer(folder);
    }
    void ask(const Question& question, std::function<void(bool)> answer) override {
        questions.push_back(question);
        bool confirmed = !confirmations.empty() && confirmations.front();
        if (!confirmations.empty()) confirmations.pop_front();
        answer(confirmed);
    }

    std::deque<std::optional<std::filesystem::path>> folders;
    std::deque<bool> confirmations;
    std::vector<FolderRequest> requests;
    std::vector<Question> questions;
};

// The agent's end of one connection on a TestListener: every request read, and events
// to send back.
class AgentEnd {
public:
    using Channel = LineChannel<AgentRequest, AgentEvent>;

    explicit AgentEnd(Glib::RefPtr<Gio::SocketConnection> connection) : channel_(std::move(connection)) {
        channel_.setOnMessage([this](AgentRequest request) { requests.push_back(std::move(request)); });
        channel_.setOnClose([this] { closed = true; });
        channel_.start();
    }
    void send(const AgentEvent& event) { channel_.send(event); }
    void close() { channel_.close(); }
    bool waitForRequests(std::size_t count) {
        return runLoopUntil([&] { return requests.size() >= count; });
    }
    template <typename Case>
    std::vector<Case> all() const {
        std::vector<Case> out;
        for (const auto& request : requests)
            if (const auto* c = request.as<Case>()) out.push_back(*c);
        return out;
    }

    std::vector<AgentRequest> requests;
    bool closed = false;

private:
    Channel channel_;
};

// Ends, at the end of the test, every host agent that recorded itself in the isolated
// data folder while the test looked (`note`), and the one recorded last. Agents started
// detached are no children of the test, so they are found by that record.
class LaunchedAgents {
public:
    ~LaunchedAgents() {
        note();
        for (pid_t pid : seen_) end(pid);
    }
    // The pid recorded now, if any; remembered for the end.
    std::optional<pid_t> note() {
        auto pid = recordedAgent(agentPidFile());
        if (pid) seen_.insert(*pid);
        return pid;
    }
    static bool isRunningAgent(pid_t pid) { return test::isRunningAgent(pid); }

private:
    std::set<pid_t> seen_;

    static void end(pid_t pid) {
        endAgent(pid, [] { runLoopUntil([] { return false; }, std::chrono::milliseconds(20)); });
    }
};

}  // namespace lumbra::test
