#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
// place leaves, a held one with its fallback. Whether its text came in time is told by
// when the text came, not by when the main loop got to it. Main loop only, but for
// `Arrival`.
class ChatOutbox {
public:
    // Hands a message's text on to its chat.
    using Deliver = std::function<void(const std::string& text)>;
    using Ticket = std::uint64_t;
    // Calls `expired` once `wait` has passed, on the main loop.
    using StartTimer = std::function<void(std::chrono::milliseconds wait, std::function<void()> expired)>;
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // When a held place's text came, marked on the thread that got it, as it got it. A
    // main loop busy past the place's longest wait runs the place's timer and the text's
    // hand-over in whichever order it finds them: the time marked decides.
    class Arrival {
    public:
        explicit Arrival(Now now) : now_(std::move(now)) {}
        // Any thread; the first mark counts.
        void mark();
        std::optional<Clock::time_point> at() const;

    private:
        Now now_;
        mutable std::mutex mutex_;
        std::optional<Clock::time_point> at_;
    };
    struct Held {
        Ticket ticket = 0;
        std::shared_ptr<Arrival> arrival;
    };

    // The longest a held place waits; LUMBRA_OUTBOX_WAIT_MS (1 to 600000) replaces it
    // for tests.
    static constexpr std::chrono::milliseconds defaultWait{5000};
    static constexpr const char* waitVariable = "LUMBRA_OUTBOX_WAIT_MS";
    ChatOutbox();
    // Held places wait the wait set for the app (above), timed by `start`, their texts'
    // arrivals told by `now`.
    ChatOutbox(StartTimer start, Now now);
    // Held places wait `wait` at most, timed by `start`, their texts' arrivals told by `now`.
    ChatOutbox(std::chrono::milliseconds wait, StartTimer start, Now now = Clock::now);
    ChatOutbox(const ChatOutbox&) = delete;
    ChatOutbox& operator=(const ChatOutbox&) = delete;

    // Delivers `text` now when nothing of `chatID` waits, else queues it behind.
    void send(const std::string& chatID, std::string text, Deliver deliver);
    // A held place at the end of `chatID`'s line; `fallback` gives its text when it has
    // to leave before it is filled: at close, or when its text didn't come within its
    // longest wait. Whatever gets the text marks the place's arrival as it does.
    Held hold(const std::string& chatID, std::function<std::string()> fallback, Deliver deliver);
    // The held place's text, which came when its arrival was marked, or now when it
    // wasn't. Text that came in time goes, and what is filled behind it, once nothing
    // waits ahead; text that came late leaves the place to its fallback. A place that has
    // left already (flushed at close, or without its text) is not sent again.
    void fill(Ticket ticket, std::string text);
    // The held place leaves without a text: what it waited for failed (the canvas a design
    // was for couldn't be made). Nothing is sent for it, the places behind it go on, and
    // the chat tells of it by its fallback.
    void release(Ticket ticket);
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
    // The released places of `chatID`, as their fallback, oldest first: nothing was sent
    // for them, and the chat tells of them for as long as the app runs.
    const std::vector<std::string>& unsent(const std::string& chatID) const;
    // A place was queued, filled or left.
    sigc::signal<void()> changed;

private:
    struct Place {
        Ticket ticket = 0;
        std::optional<std::string> text;
        std::function<std::string()> fallback;
        Deliver deliver;
        Clock::time_point deadline;
        std::shared_ptr<Arrival> arrival;
    };
    std::chrono::milliseconds wait_;
    StartTimer start_;
    Now now_;
    std::map<std::string, std::deque<Place>> lines_;
    std::map<std::string, std::vector<std::string>> unfilled_, unsent_;
    Ticket next_ = 1;
    std::shared_ptr<ChatOutbox*> self_;  // timers hold it weakly, to see the outbox is gone

    // The held place `ticket` while it waits, and its chat; none once it has left.
    std::pair<std::string, Place*> waitingPlace(Ticket ticket);
    // Fills the waiting place with `text`, or without one (its text didn't come in time)
    // with its fallback, which the chat then tells of.
    void settle(const std::string& chatID, Place& place, std::optional<std::string> text);
    // The place's wait is over: unless its text came in time and is on its way, it
    // leaves with its fallback.
    void expire(Ticket ticket);
    // Delivers the filled places at the head of the chat's line.
    void advance(const std::string& chatID);
};

}  // namespace lumbra
