#pragma once

// A socket client of the agent for the tests: a real client LineChannel that keeps
// every event it receives.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/LineChannel.h"
#include "common/TestSupport.h"

namespace lumbra::test {

// The events of one case, in order.
template <typename Case>
std::vector<Case> eventsOf(const std::vector<AgentEvent>& events) {
    std::vector<Case> out;
    for (const auto& event : events)
        if (const auto* c = event.as<Case>()) out.push_back(*c);
    return out;
}

class AgentTestClient {
public:
    using Channel = LineChannel<AgentEvent, AgentRequest>;

    explicit AgentTestClient(const std::filesystem::path& path) : channel_(Channel::connect(path)) {
        channel_->setOnReady([this] { ready_ = true; });
        channel_->setOnClose([this] { closed_ = true; });
        channel_->setOnMessage([this](AgentEvent event) {
            events.push_back(std::move(event));
            if (onEvent) onEvent(events.back());
        });
        channel_->start();
        EXPECT_TRUE(runLoopUntil([&] { return ready_ || closed_; }));
    }

    bool isReady() const { return ready_ && !closed_; }
    bool isClosed() const { return closed_; }
    void send(const AgentRequest& request) { channel_->send(request); }
    void close() { channel_.reset(); }

    // Waits until the host has handled everything sent before: a `workspace` request is
    // answered in turn.
    void sync() {
        std::size_t before = count<AgentEvent::Workspace>();
        send(AgentRequest{AgentRequest::Workspace{}});
        EXPECT_TRUE(runLoopUntil([&] { return count<AgentEvent::Workspace>() > before || closed_; }));
    }

    template <typename Case>
    std::vector<Case> all() const {
        return eventsOf<Case>(events);
    }
    template <typename Case>
    std::size_t count() const {
        return all<Case>().size();
    }
    template <typename Case>
    bool waitFor(std::size_t n = 1, std::chrono::milliseconds timeout = eventWait) {
        return runLoopUntil([&] { return count<Case>() >= n; }, timeout);
    }

    std::vector<AgentEvent> events;
    // Told of every event as it arrives, after it joined `events`.
    std::function<void(const AgentEvent&)> onEvent;

private:
    std::unique_ptr<Channel> channel_;
    bool ready_ = false;
    bool closed_ = false;
};

}  // namespace lumbra::test
