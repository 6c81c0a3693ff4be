/*
 * Feeds a PluginExchange raw JSON texts and checks where each one ends up: dropped, counted as a
 * "ready", handed to onMessage, or given to the callback of the request whose id it carries.
 * Recorder keeps what the callbacks report, so a test can compare whole histories instead of last
 * values. A request stops waiting through an answer or through expire, whichever comes first, and
 * its callback runs once.
 */
#include <gtest/gtest.h>

#include "Pages/PluginExchange.h"

namespace lumbra {
namespace {

struct Recorder {
    PluginExchange exchange;
    std::vector<PluginMessage> delivered;
    std::vector<std::int64_t> readies;
    std::map<std::string, std::vector<std::optional<PluginMessage>>> answers;

    // Both callbacks capture this, so a Recorder must stay at the address where it was built; a
    // copy's exchange would still record into the original.
    Recorder() {
        exchange.onMessage = [this](const PluginMessage& message) { delivered.push_back(message); };
        exchange.onReady = [this](std::int64_t count) { readies.push_back(count); };
    }

    // The builder gets the id just issued and puts it in the payload, which is how an answer can
    // name its request. Answers are appended per file, so a callback that ran twice would leave
    // two entries.
    std::pair<std::string, PluginMessage> ask(const std::string& file) {
        return exchange.request(
            [&](const std::string& id) { return PluginMessage("annotate.frame", {{"request", id}, {"file", file}}); },
            [this, file](std::optional<PluginMessage> answer) { answers[file].push_back(std::move(answer)); });
    }
};

TEST(PluginExchange, ReadyMessagesAndDelivery) {
    Recorder page;
    page.exchange.receive(R"({"bridge":1,"type":"ready","payload":{"plugin":"canvas"}})");
    // A bridge of 1.0 counts as 1, and a missing payload compares equal to an empty one.
    page.exchange.receive(R"({"bridge":1.0,"type":"ready"})");
    for (std::string_view dropped : {R"([{"bridge":1,"type":"ready"}])", "ready", R"({"bridge":true,"type":"ready"})",
                                     R"({"bridge":1,"type":1})", ""})
        page.exchange.receive(dropped);
    EXPECT_EQ(page.exchange.readyCount(), 2);
    EXPECT_EQ(page.readies, (std::vector<std::int64_t>{1, 2}));
    ASSERT_EQ(page.delivered.size(), 2u);
    EXPECT_EQ(page.delivered[0], PluginMessage("ready", {{"plugin", "canvas"}}));
    EXPECT_EQ(page.delivered[1], PluginMessage("ready"));
}

TEST(PluginExchange, RequestsAnswersAndTimeOuts) {
    Recorder page;
    auto [first, message] = page.ask("a.html");
    EXPECT_EQ(first, "r1");
    EXPECT_EQ(message, PluginMessage("annotate.frame", {{"request", "r1"}, {"file", "a.html"}}));
    auto [second, _] = page.ask("b.html");
    EXPECT_EQ(second, "r2");
    EXPECT_EQ(page.exchange.waitingCount(), 2u);

    // A "ready" that names a waiting request both counts and answers it.
    page.exchange.receive(R"({"bridge":1,"type":"ready","payload":{"request":"r2"}})");
    EXPECT_EQ(page.exchange.readyCount(), 1);
    ASSERT_EQ(page.answers["b.html"].size(), 1u);
    EXPECT_EQ(page.answers["b.html"][0], PluginMessage("ready", {{"request", "r2"}}));
    EXPECT_TRUE(page.delivered.empty());

    page.exchange.expire("r2");  // already answered: nothing more
    page.exchange.expire("r1");
    page.exchange.expire("r1");
    EXPECT_EQ(page.answers["b.html"].size(), 1u);
    EXPECT_EQ(page.answers["a.html"], (std::vector<std::optional<PluginMessage>>{std::nullopt}));
    EXPECT_EQ(page.exchange.waitingCount(), 0u);

    // Late answers, ids never issued and numeric ids go to onMessage.
    page.exchange.receive(R"({"bridge":1,"type":"annotate.framed","payload":{"request":"r1"}})");
    page.exchange.receive(R"({"bridge":1,"type":"annotate.framed","payload":{"request":"r9"}})");
    page.exchange.receive(R"({"bridge":1,"type":"annotate.framed","payload":{"request":1}})");
    EXPECT_EQ(page.delivered.size(), 3u);

    // Ids aren't used again: r1 and r2 are both finished, yet the next request is r3.
    auto [third, ignored] = page.ask("c.html");
    EXPECT_EQ(third, "r3");
}

TEST(PluginExchange, AResumedRequestMayStartAnother) {
    PluginExchange exchange;
    std::vector<std::string> order;
    auto build = [](const std::string& id) { return PluginMessage("x", {{"request", id}}); };
    exchange.request(build, [&](std::optional<PluginMessage>) {
        order.push_back("first");
        exchange.request(build, [&](std::optional<PluginMessage> answer) { order.push_back(answer ? "answered" : "none"); });
        // By the time r1's callback runs, r1 no longer waits, so expiring it here does nothing.
        // The nested request took r2, and the second receive answers it.
        exchange.expire("r1");
    });
    exchange.receive(R"({"bridge":1,"type":"x","payload":{"request":"r1"}})");
    exchange.receive(R"({"bridge":1,"type":"x","payload":{"request":"r2"}})");
    EXPECT_EQ(order, (std::vector<std::string>{"first", "answered"}));
}

}  // namespace
}  // namespace lumbra
