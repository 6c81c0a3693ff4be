/*
 * Queues messages per chat and delivers them from the front. `send` and `hold` append to a line in
 * `lines_`; `fill`, `expire` and `release` find a held place by its ticket through `waitingPlace`,
 * and `advance` then delivers what the change has freed. A chat has an entry in `lines_` only
 * while something waits in it, which is how `send` knows it may deliver at once. Fallbacks used
 * after a full wait are kept in `unfilled_`, those of released places in `unsent_`.
 */
#include "Model/ChatOutbox.h"

#include <algorithm>

#include <glibmm/main.h>

#include "Support/Settings.h"

namespace lumbra {

namespace {

void mainLoopTimer(std::chrono::milliseconds wait, std::function<void()> expired) {
    Glib::signal_timeout().connect_once(std::move(expired), static_cast<unsigned>(wait.count()));
}

}  // namespace

ChatOutbox::ChatOutbox() : ChatOutbox(mainLoopTimer, Clock::now) {}

ChatOutbox::ChatOutbox(StartTimer start, Now now)
    : ChatOutbox(waitSetting(waitVariable, defaultWait, std::chrono::minutes(10)), std::move(start), std::move(now)) {}

ChatOutbox::ChatOutbox(std::chrono::milliseconds wait, StartTimer start, Now now)
    : wait_(wait), start_(std::move(start)), now_(std::move(now)), self_(std::make_shared<ChatOutbox*>(this)) {}

void ChatOutbox::Arrival::mark() {
    // Read before the lock, so a wait for the mutex doesn't make the text look later than it came.
    auto now = now_();
    std::lock_guard lock(mutex_);
    if (!at_) at_ = now;
}

std::optional<ChatOutbox::Clock::time_point> ChatOutbox::Arrival::at() const {
    std::lock_guard lock(mutex_);
    return at_;
}

void ChatOutbox::send(const std::string& chatID, std::string text, Deliver deliver) {
    auto line = lines_.find(chatID);
    if (line == lines_.end()) return deliver(text);
    // `hold` counts tickets from 1, so 0 matches none of them; with its text already set, the
    // place needs no fallback, deadline or arrival.
    line->second.push_back(Place{0, std::move(text), nullptr, std::move(deliver), {}, nullptr});
    changed.emit();
}

ChatOutbox::Held ChatOutbox::hold(const std::string& chatID, std::function<std::string()> fallback,
                                  Deliver deliver) {
    Held held{next_++, std::make_shared<Arrival>(now_)};
    lines_[chatID].push_back(
        Place{held.ticket, std::nullopt, std::move(fallback), std::move(deliver), now_() + wait_, held.arrival});
    changed.emit();
    start_(wait_, [self = std::weak_ptr<ChatOutbox*>(self_), ticket = held.ticket] {
        if (auto outbox = self.lock()) (*outbox)->expire(ticket);
    });
    return held;
}

void ChatOutbox::fill(Ticket ticket, std::string text) {
    auto [chatID, place] = waitingPlace(ticket);
    if (!place) return;
    place->arrival->mark();  // unmarked, it came now
    // With a 5000 ms wait, a text marked at 4900 ms but handed over at 5300 ms still goes; one
    // marked at 5100 ms gives way to the fallback.
    bool inTime = place->arrival->at() <= place->deadline;
    settle(chatID, *place, inTime ? std::optional(std::move(text)) : std::nullopt);
}

void ChatOutbox::expire(Ticket ticket) {
    auto [chatID, place] = waitingPlace(ticket);
    if (!place) return;
    // Its text came in time and its hand-over waits behind this timer on a busy loop.
    if (auto at = place->arrival->at(); at && *at <= place->deadline) return;
    settle(chatID, *place, std::nullopt);
}

void ChatOutbox::release(Ticket ticket) {
    auto [chatID, place] = waitingPlace(ticket);
    if (!place) return;
    unsent_[chatID].push_back(place->fallback());
    auto& line = lines_[chatID];
    line.erase(std::find_if(line.begin(), line.end(), [&](const Place& each) { return &each == place; }));
    if (line.empty()) lines_.erase(chatID);
    advance(chatID);
    changed.emit();
}

// The chat's ID is returned as a copy, since callers still use it after the line, and its key,
// have been erased.
std::pair<std::string, ChatOutbox::Place*> ChatOutbox::waitingPlace(Ticket ticket) {
    for (auto& [chatID, line] : lines_)
        for (auto& place : line)
            if (place.ticket == ticket && !place.text) return {chatID, &place};
    return {std::string(), nullptr};
}

void ChatOutbox::settle(const std::string& chatID, Place& place, std::optional<std::string> text) {
    // The fallback becomes the place's text and is copied to the record in one step. `advance` may
    // destroy `place`, so it isn't touched after that.
    if (!text) unfilled_[chatID].push_back(*(text = place.fallback()));
    place.text = std::move(text);
    advance(chatID);
    changed.emit();
}

void ChatOutbox::advance(const std::string& chatID) {
    auto line = lines_.find(chatID);
    while (line != lines_.end() && !line->second.empty() && line->second.front().text) {
        // Taken out before delivery, and the line looked up again afterwards, because `deliver`
        // may call back and change this line. With A filled, B held and C filled, A leaves and C
        // stays behind B.
        auto place = std::move(line->second.front());
        line->second.pop_front();
        if (line->second.empty()) lines_.erase(line);
        place.deliver(*place.text);
        line = lines_.find(chatID);
    }
}

void ChatOutbox::flush() {
    if (lines_.empty()) return;
    // Emptied first, so a later timer or `fill` finds no place and sends nothing twice.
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

namespace {
const std::vector<std::string>& told(const std::map<std::string, std::vector<std::string>>& all, const std::string& chatID) {
    static const std::vector<std::string> none;
    auto found = all.find(chatID);
    return found == all.end() ? none : found->second;
}
}  // namespace

const std::vector<std::string>& ChatOutbox::unfilled(const std::string& chatID) const { return told(unfilled_, chatID); }

const std::vector<std::string>& ChatOutbox::unsent(const std::string& chatID) const { return told(unsent_, chatID); }

}  // namespace lumbra
