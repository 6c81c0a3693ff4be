// The outbox's rule: each chat's messages leave in the order they were sent, a held one
// once it is filled or has waited its longest, and everything at close.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "Model/ChatOutbox.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// Plays steps on an outbox, one a string:
//   "send CHAT TEXT"   a message whose text is known
//   "hold CHAT NAME"   a held place (its fallback text is "NAME?")
//   "arrive NAME"      the held place's text comes, marked on the lister's thread
//   "fill NAME TEXT"   its text is handed over on the main loop (come then, if unmarked)
//   "expire NAME"      the held place's timer runs
//   "at MS"            the clock reads MS milliseconds past the start
//   "flush"            the app closes
// What left, as "CHAT:TEXT" in order, what still waits, as "CHAT:TEXT" with a held place
// marked "(held)", and the places the chats tell of as having left unfilled.
struct Played {
    std::vector<std::string> left;
    std::vector<std::string> waiting;
    std::vector<std::string> unfilled;
};

constexpr std::chrono::milliseconds longest{4000};

Played play(const std::vector<std::string>& steps) {
    // The timers the outbox started, in the order of the held places.
    std::vector<std::function<void()>> timers;
    ChatOutbox::Clock::time_point now;
    ChatOutbox outbox(
        longest,
        [&timers](std::chrono::milliseconds wait, std::function<void()> expired) {
            EXPECT_EQ(wait, longest);
            timers.push_back(std::move(expired));
        },
        [&now] { return now; });
    Played played;
    std::map<std::string, ChatOutbox::Held> held;
    std::map<std::string, std::size_t> timerOf;
    std::vector<std::string> chats;
    auto to = [&](const std::string& chat) {
        if (std::find(chats.begin(), chats.end(), chat) == chats.end()) chats.push_back(chat);
        return [&played, chat](const std::string& text) { played.left.push_back(chat + ":" + text); };
    };
    for (const auto& step : steps) {
        std::istringstream words(step);
        std::string verb, first, second;
        words >> verb >> first >> second;
        if (verb == "send")
            outbox.send(first, second, to(first));
        else if (verb == "hold") {
            held[second] = outbox.hold(first, [second] { return second + "?"; }, to(first));
            timerOf[second] = timers.size() - 1;
        } else if (verb == "expire")
            timers.at(timerOf.at(first))();
        else if (verb == "arrive")
            held.at(first).arrival->mark();
        else if (verb == "fill")
            outbox.fill(held.at(first).ticket, second);
        else if (verb == "at")
            now = ChatOutbox::Clock::time_point(std::chrono::milliseconds(std::stoi(first)));
        else if (verb == "flush")
            outbox.flush();
        else
            ADD_FAILURE() << "no such step: " << step;
    }
    for (const auto& chat : chats)
        for (const auto& waiting : outbox.waiting(chat))
            played.waiting.push_back(chat + ":" + waiting.text + (waiting.held ? " (held)" : ""));
    for (const auto& chat : chats)
        for (const auto& text : outbox.unfilled(chat)) played.unfilled.push_back(chat + ":" + text);
    return played;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(ChatOutbox, MessagesLeaveInTheOrderSentAndHeldOnesWhenFilled) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        Lines left;
        Lines waiting;
        Lines unfilled = {};
    };
    const Case cases[] = {
        {"plain messages go at once", {"send a one", "send a two"}, {"a:one", "a:two"}, {}},
        {"a plain message waits behind a held one",
         {"hold a D", "send a plain"},
         {},
         {"a:D? (held)", "a:plain"}},
        {"filling the held one lets both go, in order",
         {"hold a D", "send a plain", "fill D design"},
         {"a:design", "a:plain"},
         {}},
        {"two held, filled out of order: nothing overtakes the first",
         {"hold a D1", "send a p1", "hold a D2", "send a p2", "fill D2 second"},
         {},
         {"a:D1? (held)", "a:p1", "a:second", "a:p2"}},
        {"then the first fills and all go in order",
         {"hold a D1", "send a p1", "hold a D2", "send a p2", "fill D2 second", "fill D1 first"},
         {"a:first", "a:p1", "a:second", "a:p2"},
         {}},
        {"filled in order, each goes as far as the next held one",
         {"send a p0", "hold a D1", "send a p1", "hold a D2", "send a p2", "fill D1 first"},
         {"a:p0", "a:first", "a:p1"},
         {"a:D2? (held)", "a:p2"}},
        {"other chats are not held up",
         {"hold a D", "send b other", "send a after", "hold b E", "send b later", "fill D design"},
         {"b:other", "a:design", "a:after"},
         {"b:E? (held)", "b:later"}},
        {"once the line is empty, plain messages go at once again",
         {"hold a D", "fill D design", "send a next"},
         {"a:design", "a:next"},
         {}},
        {"at close every place leaves in order, held ones with their fallback",
         {"send a p0", "hold a D1", "send a p1", "hold a D2", "fill D2 second", "send a p2", "hold b E", "send b q",
          "flush"},
         {"a:p0", "a:D1?", "a:p1", "a:second", "a:p2", "b:E?", "b:q"},
         {}},
        {"a listing that answers after the close sends nothing again",
         {"hold a D", "send a plain", "flush", "fill D design", "send a next"},
         {"a:D?", "a:plain", "a:next"},
         {}},
        {"a close with nothing waiting sends nothing", {"send a one", "flush"}, {"a:one"}, {}},
        {"a held place that waited its longest leaves with its fallback, those behind it after it",
         {"hold a D", "send a plain", "expire D"},
         {"a:D?", "a:plain"},
         {},
         {"a:D?"}},
        {"a listing that answers after that sends nothing again",
         {"hold a D", "send a plain", "expire D", "fill D design", "send a next"},
         {"a:D?", "a:plain", "a:next"},
         {},
         {"a:D?"}},
        {"a place filled in time is not told of when its wait ends",
         {"hold a D", "fill D design", "send a next", "expire D"},
         {"a:design", "a:next"},
         {}},
        {"a later held place that waited its longest still waits for the one ahead",
         {"hold a D1", "send a p1", "hold a D2", "send a p2", "expire D2"},
         {},
         {"a:D1? (held)", "a:p1", "a:D2?", "a:p2"},
         {"a:D2?"}},
        {"and all go in order once the first has waited its longest",
         {"hold a D1", "send a p1", "hold a D2", "send a p2", "expire D2", "expire D1"},
         {"a:D1?", "a:p1", "a:D2?", "a:p2"},
         {},
         {"a:D2?", "a:D1?"}},
        {"another chat's held place waits on",
         {"hold a D", "hold b E", "send b q", "expire D"},
         {"a:D?"},
         {"b:E? (held)", "b:q"},
         {"a:D?"}},
        {"a wait that ends after the close tells of nothing", {"hold a D", "flush", "expire D"}, {"a:D?"}, {}},
        // The longest wait is 4 s. A main loop busy past it runs the timer and the text's
        // hand-over late, in either order; when the text came decides.
        {"a text that came in time, its timer run before its hand-over, is used",
         {"hold a D", "send a plain", "at 1000", "arrive D", "at 9000", "expire D", "fill D design"},
         {"a:design", "a:plain"},
         {}},
        {"it waits for its hand-over until then",
         {"hold a D", "send a plain", "at 1000", "arrive D", "at 9000", "expire D"},
         {},
         {"a:D? (held)", "a:plain"}},
        {"a text that came at the deadline is in time",
         {"hold a D", "at 4000", "arrive D", "expire D", "fill D design"},
         {"a:design"},
         {}},
        {"a text that came late is not used, its timer run first",
         {"hold a D", "send a plain", "at 6000", "arrive D", "at 9000", "expire D", "fill D design"},
         {"a:D?", "a:plain"},
         {},
         {"a:D?"}},
        {"nor with its hand-over run first",
         {"hold a D", "send a plain", "at 6000", "arrive D", "at 9000", "fill D design", "expire D"},
         {"a:D?", "a:plain"},
         {},
         {"a:D?"}},
        {"a text handed over unmarked came as it was handed over",
         {"hold a D", "at 4001", "fill D design", "expire D"},
         {"a:D?"},
         {},
         {"a:D?"}},
        {"the first arrival counts",
         {"hold a D", "at 1000", "arrive D", "at 6000", "arrive D", "fill D design", "expire D"},
         {"a:design"},
         {}},
        {"each place has its own deadline",
         {"hold a D1", "at 3000", "hold a D2", "at 5000", "arrive D1", "arrive D2", "fill D1 first", "fill D2 second"},
         {"a:D1?", "a:second"},
         {},
         {"a:D1?"}},
    };
    for (const auto& c : cases) {
        auto played = play(c.steps);
        EXPECT_EQ(played.left, c.left) << c.what;
        EXPECT_EQ(played.waiting, c.waiting) << c.what;
        EXPECT_EQ(played.unfilled, c.unfilled) << c.what;
    }
}

// The app's outbox times its held places on the main loop, for as long as the setting
// says.
TEST(ChatOutbox, AHeldPlaceLeavesOnTheMainLoopOnceItHasWaitedItsLongest) {
    ScopedEnv wait{ChatOutbox::waitVariable, "50"};
    ChatOutbox outbox;
    std::vector<std::string> left;
    auto to = [&left](const std::string& text) { left.push_back(text); };
    outbox.hold("a", [] { return std::string("design, no revision"); }, to);
    outbox.send("a", "plain", to);
    EXPECT_TRUE(runLoopUntil([&] { return left.size() == 2; }));
    EXPECT_EQ(left, (Lines{"design, no revision", "plain"}));
    EXPECT_EQ(outbox.unfilled("a"), (Lines{"design, no revision"}));
}
