/*
 * Routes page messages: an answer whose payload names a waiting request resumes it, and others go
 * to onMessage. Answer and expiry both remove the entry first, so whichever comes first wins.
 */
#include "Pages/PluginExchange.h"

namespace lumbra {

void PluginExchange::receive(std::string_view body) {
    auto message = PluginMessage::parse(body);
    if (!message) return;
    // A "ready" message is counted and then still goes through the routing below.
    if (message->type == "ready") {
        ++readyCount_;
        if (onReady) onReady(readyCount_);
    }
    if (auto request = message->payload.find("request"); request != message->payload.end()) {
        if (const std::string* id = request->second.stringIf()) {
            if (auto waiting = waiting_.find(*id); waiting != waiting_.end()) {
                // Taken out before resuming, so each request resumes exactly once even if
                // the continuation starts another request or feeds more messages in.
                Resume resume = std::move(waiting->second);
                waiting_.erase(waiting);
                resume(std::move(*message));
                return;
            }
        }
    }
    // Answers that arrive after expiry, or with an unknown id, end up here.
    if (onMessage) onMessage(*message);
}

std::pair<std::string, PluginMessage> PluginExchange::request(
    const std::function<PluginMessage(const std::string& id)>& build, Resume resume) {
    std::string id = "r" + std::to_string(++requests_);
    // The builder must put the id in the payload's "request" member, or no answer will match. It
    // runs before the request is registered.
    PluginMessage message = build(id);
    waiting_[id] = std::move(resume);
    return {std::move(id), std::move(message)};
}

void PluginExchange::expire(const std::string& id) {
    auto waiting = waiting_.find(id);
    if (waiting == waiting_.end()) return;
    Resume resume = std::move(waiting->second);
    waiting_.erase(waiting);
    resume(std::nullopt);
}

}  // namespace lumbra
