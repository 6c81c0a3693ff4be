#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/signal.h>

namespace lumbra {

// Each chat's messages on their way out, so that they leave in the order the person sent
// them. A message whose text is known leaves at once unless one of its chat waits ahead
// of it; a message whose text waits for something (a design's revision waits for the
// canvas folder's listing) takes a held place that is filled later. Filled places leave
// from the head of their chat's line; chats never wait for each other. A held place
// waits a short while at most (what it waits for may never come: a folder on a network
// mount that has gone away), then leaves with its fallback and is told of; at close every
// place leaves, a held one with its fallback. Main loop only.
class ChatOutbox {
public:
    // Hands a message's text on to its chat.
    using Deliver = std::function<void(const std::string& text)>;
    using Ticket = std::uint64_t;
    // Calls `expired` once `wait` has passed, on the main loop.
    using StartTimer = std::function<void(std::chrono::milliseconds wait, std::function<void()> expired)>;

    // The longest a held place waits; LUMBRA_OUTBOX_WAIT_MS (1 to 600000) replaces it
    // for tests.
    static constexpr std::chrono::milliseconds defaultWait{5000};
    static constexpr const char* waitVariable = "LUMBRA_OUTBOX_WAIT_MS";
    ChatOutbox();
    // Held places wait `wait` at most, timed by `start`.
    ChatOutbox(std::chrono::milliseconds wait, StartTimer start);
    ChatOutbox(const ChatOutbox&) = delete;
    ChatOutbox& operator=(const ChatOutbox&) = delete;

    // Delivers `text` now when nothing of `chatID` waits, else queues it behind.
    void send(const std::string& chatID, std::string text, Deliver deliver);
    // A held place at the end of `chatID`'s line; `fallback` gives its text when it has
    // to leave before it is filled: at close, or when it has waited its longest.
    Ticket hold(const std::string& chatID, std::function<std::string()> fallback, Deliver deliver);
    // The held place's text: it, and what is filled behind it, leaves once nothing waits
    // ahead. A place that has left already (flushed at close) is not sent again.
    void fill(Ticket ticket, std::string text);
    // Delivers every waiting place now, each chat's in order, a held one with its fallback.
    void flush();

    struct Waiting {
        std::string text;  // a held place's fallback
        bool held = false;
    };
    // What waits in `chatID`'s line, oldest first.
    std::vector<Waiting> waiting(const std::string& chatID) const;
    // The held places of `chatID` that waited their longest and left with their fallback,
    // as their text, oldest first: the chat tells of them for as long as the app runs.
    const std::vector<std::string>& unfilled(const std::string& chatID) const;
    // A place was queued, filled or left.
    sigc::signal<void()> changed;

private:
    struct Place {
        Ticket ticket = 0;
        std::optional<std::string> text;
        std::function<std::string()> fallback;
        Deliver deliver;
    };
    std::chrono::milliseconds wait_;
    StartTimer start_;
    std::map<std::string, std::deque<Place>> lines_;
    std::map<std::string, std::vector<std::string>> unfilled_;
    Ticket next_ = 1;
    std::shared_ptr<ChatOutbox*> self_;  // timers hold it weakly, to see the outbox is gone

    // Fills the held place, when it still waits, with `text`, or without one (it waited
    // its longest) with its fallback, which the chat then tells of.
    void settle(Ticket ticket, std::optional<std::string> text);
    // Delivers the filled places at the head of the chat's line.
    void advance(const std::string& chatID);
};

}  // namespace lumbra
