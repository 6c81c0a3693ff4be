#pragma once

// Plays the agent and the app at once for tests of browser calls: listens on the agent
// socket of the isolated data folder, records every `browser` request and answers it
// with what `answer` gives (nothing: the call is never answered).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Agent/LineChannel.h"
#include "common/TestListener.h"

namespace lumbra::test {

class BrowserTestHost {
public:
    using Channel = LineChannel<AgentRequest, AgentEvent>;
    using Answer = std::function<std::optional<BrowserResult>(const AgentRequest::Browser&)>;

    explicit BrowserTestHost(Answer answer = [](const auto&) { return BrowserResult{"ok", {}, {}}; })
        : answer_(std::move(answer)) {
        listener_.onAccept([this](Glib::RefPtr<Gio::SocketConnection> connection) {
            auto channel = std::make_shared<Channel>(std::move(connection));
            std::weak_ptr<Channel> weak = channel;
            channel->setOnMessage([this, weak](AgentRequest request) {
                auto* browser = request.as<AgentRequest::Browser>();
                if (!browser) return;
                requests.push_back(*browser);
                auto result = answer_(*browser);
                if (auto channel = weak.lock(); channel && result)
                    channel->send(AgentEvent{AgentEvent::BrowserResult{browser->id, *result}});
            });
            channel->start();
            channels_.push_back(std::move(channel));
        });
    }

    void setAnswer(Answer answer) { answer_ = std::move(answer); }
    // Sends `event` to every client.
    void broadcast(const AgentEvent& event) {
        for (auto& channel : channels_) channel->send(event);
    }
    // Ends every client's connection, as an agent that quits does.
    void dropClients() { channels_.clear(); }
    std::size_t clients() const { return channels_.size(); }

    std::vector<AgentRequest::Browser> requests;

private:
    TestListener listener_;
    Answer answer_;
    std::vector<std::shared_ptr<Channel>> channels_;
};

}  // namespace lumbra::test
