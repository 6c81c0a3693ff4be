#include "Model/ChatOutbox.h"

namespace lumbra {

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
    return ticket;
}

void ChatOutbox::fill(Ticket ticket, std::string text) {
    for (auto& [chatID, line] : lines_)
        for (auto& place : line)
            if (place.ticket == ticket && !place.text) {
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

}  // namespace lumbra
