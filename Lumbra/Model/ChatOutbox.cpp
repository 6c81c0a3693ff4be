#include "Model/ChatOutbox.h"

#include <glibmm/main.h>

#include "Support/Settings.h"

namespace lumbra {

namespace {

void mainLoopTimer(std::chrono::milliseconds wait, std::function<void()> expired) {
    Glib::signal_timeout().connect_once(std::move(expired), static_cast<unsigned>(wait.count()));
}

}  // namespace

ChatOutbox::ChatOutbox()
    : ChatOutbox(waitSetting(waitVariable, defaultWait, std::chrono::minutes(10)), mainLoopTimer) {}

ChatOutbox::ChatOutbox(std::chrono::milliseconds wait, StartTimer start)
    : wait_(wait), start_(std::move(start)), self_(std::make_shared<ChatOutbox*>(this)) {}

void ChatOutbox::send(const std::string& chatID, std::string text, Deliver deliver) {
    auto line = lines_.find(chatID);
    if (line == lines_.end()) return deliver(text);
    line->second.push_back(Place{0, std::move(text), nullptr, std::move(deliver)});
    changed.emit();
}

ChatOutbox::Ticket ChatOutbox::hold(const std::string& chatID, std::function<std::string()> fallback,
                                    Deliver deliver) {
    auto ticket = next_++;
    lines_[chatID].push_back(Place{ticket, std::nullopt, std::move(fallback), std::move(deliver)});
    changed.emit();
    start_(wait_, [self = std::weak_ptr<ChatOutbox*>(self_), ticket] {
        if (auto outbox = self.lock()) (*outbox)->settle(ticket, std::nullopt);
    });
    return ticket;
}

void ChatOutbox::fill(Ticket ticket, std::string text) { settle(ticket, std::move(text)); }

void ChatOutbox::settle(Ticket ticket, std::optional<std::string> text) {
    for (auto& [chatID, line] : lines_)
        for (auto& place : line)
            if (place.ticket == ticket && !place.text) {
                if (!text) unfilled_[chatID].push_back(*(text = place.fallback()));
                place.text = std::move(text);
                // Copied: delivering may end the line and with it the map's key.
                auto filled = chatID;
                advance(filled);
                changed.emit();
                return;
            }
}

void ChatOutbox::advance(const std::string& chatID) {
    auto line = lines_.find(chatID);
    while (line != lines_.end() && !line->second.empty() && line->second.front().text) {
        auto place = std::move(line->second.front());
        line->second.pop_front();
        if (line->second.empty()) lines_.erase(line);
        place.deliver(*place.text);
        line = lines_.find(chatID);
    }
}

void ChatOutbox::flush() {
    if (lines_.empty()) return;
    auto lines = std::exchange(lines_, {});
    for (auto& [chatID, line] : lines)
        for (auto& place : line) place.deliver(place.text ? *place.text : place.fallback());
    changed.emit();
}

std::vector<ChatOutbox::Waiting> ChatOutbox::waiting(const std::string& chatID) const {
    std::vector<Waiting> out;
    if (auto line = lines_.find(chatID); line != lines_.end())
        for (const auto& place : line->second)
            out.push_back(place.text ? Waiting{*place.text, false} : Waiting{place.fallback(), true});
    return out;
}

const std::vector<std::string>& ChatOutbox::unfilled(const std::string& chatID) const {
    static const std::vector<std::string> none;
    auto told = unfilled_.find(chatID);
    return told == unfilled_.end() ? none : told->second;
}

}  // namespace lumbra
