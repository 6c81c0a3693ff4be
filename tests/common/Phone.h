#pragma once

// The phone-side client as the tests drive it: waiting for its outcomes, keeping what it
// receives, and writing its failures readably.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Remote/RemoteClient.h"
#include "common/AgentTestClient.h"
#include "common/TestSupport.h"

namespace lumbra {
inline void PrintTo(const RemoteClient::Failure& failure, std::ostream* out) {
    *out << "Failure(" << int(failure.kind) << ", \"" << failure.text << "\")";
}
}  // namespace lumbra

namespace lumbra::test {

inline RemoteClient::Error failure(RemoteClient::Failure::Kind kind, std::string_view text) {
    return RemoteClient::Failure{kind, std::string(text)};
}

// The outcome of one pair or hello, once it came.
struct PhoneOutcome {
    bool done = false;
    std::optional<PairedMac> mac;
    std::optional<RemoteClient::Error> error;

    bool wait() { return runLoopUntil([&] { return done; }); }
    std::function<void(RemoteClient::Paired)> paired() {
        return [this](RemoteClient::Paired result) {
            done = true;
            if (auto* made = std::get_if<PairedMac>(&result))
                mac = *made;
            else
                error = std::get<RemoteClient::Error>(result);
        };
    }
    std::function<void(std::optional<RemoteClient::Error>)> greeted() {
        return [this](std::optional<RemoteClient::Error> result) {
            done = true;
            error = std::move(result);
        };
    }
};

// A phone: a RemoteClient that keeps every event and every close report.
struct Phone {
    std::shared_ptr<RemoteClient> client = RemoteClient::make();
    std::vector<AgentEvent> events;
    std::vector<std::string> closes;

    Phone() {
        client->onEvent = [this](const AgentEvent& event) { events.push_back(event); };
        client->onClose = [this](const std::string& why) { closes.push_back(why); };
    }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    std::variant<PairedMac, RemoteClient::Error> pair(const PairingOffer& offer, const std::string& name = "Ann's phone") {
        PhoneOutcome outcome;
        client->pair(offer, name, outcome.paired());
        EXPECT_TRUE(outcome.wait());
        if (outcome.mac) return *outcome.mac;
        return outcome.error.value_or(RemoteClient::Error{std::string("no answer")});
    }
    // Nothing once admitted.
    std::optional<RemoteClient::Error> hello(const PairedMac& mac) {
        PhoneOutcome outcome;
        client->hello(mac, outcome.greeted());
        EXPECT_TRUE(outcome.wait());
        return outcome.error;
    }
    template <typename Case>
    std::vector<Case> all() const {
        return eventsOf<Case>(events);
    }
    bool saw(const std::string& text) const {
        for (const auto& event : events)
            if (encodeLine(event).find(text) != std::string::npos) return true;
        return false;
    }
    // Sends a request that is answered, and waits for the answer; false at once when the
    // connection ends instead.
    bool roundTrip() {
        std::size_t before = all<AgentEvent::Library>().size();
        std::size_t closed = closes.size();
        client->send(AgentRequest{AgentRequest::Library{}});
        auto answered = [&] { return all<AgentEvent::Library>().size() > before; };
        return runLoopUntil([&] { return answered() || closes.size() > closed; }) && answered();
    }
};

}  // namespace lumbra::test
