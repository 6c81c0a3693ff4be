#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/signal.h>

namespace lumbra {

// Each chat's messages on their way out, so that they leave in the order the person sent
// them. A message whose text is known leaves at once unless one of its chat waits ahead
// of it; a message whose text waits for something (a design's revision waits for the
// canvas folder's listing) takes a held place that is filled later. Filled places leave
// from the head of their chat's line; chats never wait for each other. At close every
// place leaves, a held one with the text it would have had with what is known by then.
// Main loop only.
class ChatOutbox {
public:
    // Hands a message's text on to its chat.
    using Deliver = std::function<void(const std::string& text)>;
    using Ticket = std::uint64_t;

    // Delivers `text` now when nothing of `chatID` waits, else queues it behind.
    void send(const std::string& chatID, std::string text, Deliver deliver);
    // A held place at the end of `chatID`'s line; `fallback` gives its text when it has
    // to leave before it is filled.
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
    // A place was queued, filled or left.
    sigc::signal<void()> changed;

private:
    struct Place {
        Ticket ticket = 0;
        std::optional<std::string> text;
        std::function<std::string()> fallback;
        Deliver deliver;
    };
    std::map<std::string, std::deque<Place>> lines_;
    Ticket next_ = 1;

    // Delivers the filled places at the head of the chat's line.
    void advance(const std::string& chatID);
};

}  // namespace lumbra
