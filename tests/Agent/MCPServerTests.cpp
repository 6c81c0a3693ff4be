/*
 * Drives an MCPServer inside the test process: JSON-RPC lines go in through handle(), and the
 * answer lines it writes are collected in a vector and compared. Tool calls travel on over the
 * agent socket to a BrowserTestHost, which records each request and answers it, leaves it waiting,
 * or broadcasts events by hand. Nothing moves unless the main loop runs, so a test has to run it
 * between sending and checking. Each test creates its IsolatedHome first, because the fixture asks
 * for the socket path while it is being built.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "Agent/AgentSocket.h"
#include "Agent/MCPServer.h"
#include "common/BrowserTestHost.h"
#include "common/SurrogateEscapes.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// A server for the project "/p" on the isolated agent socket, with its answer lines.
struct ServerFixture {
    // The callback captures this, so a fixture must stay where it was built; a copy or move would
    // leave the server writing into the old object's lines.
    explicit ServerFixture(std::chrono::milliseconds wait = MCPServer::defaultWait)
        : server("/p", AgentSocket::path(), [this](const std::string& line) { lines.push_back(line); }, wait) {}

    // The answer lines written while handling `input`, the loop run until `count` came.
    std::vector<std::string> exchange(const std::string& input, std::size_t count = 1) {
        // Remembering the old size keeps earlier answers out of the result: with 2 lines present
        // and count 1, the loop runs until there are 3 and only the third is returned.
        std::size_t before = lines.size();
        server.handle(input);
        // The check is "at least", so surplus lines that arrived by then are returned too and the
        // caller can notice them. A timeout only records a failure, and the result is then shorter
        // than count.
        EXPECT_TRUE(runLoopUntil([&] { return lines.size() >= before + count; }));
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }
    // The one tool answer to a call of `tool`, as its JSON.
    JSONValue call(const std::string& tool, const std::string& arguments = "{}", int id = 1) {
        // The arguments are pasted in as raw JSON and nothing is escaped, so both strings must
        // already be fit for that. call("browser_close", "{}", 2) sends params
        // {"name":"browser_close","arguments":{}} under id 2.
        auto out = exchange(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
                            tool + R"(","arguments":)" + arguments + "}}");
        EXPECT_EQ(out.size(), 1u);
        // With no answer the failure is already recorded above; parsing "null" avoids calling
        // front() on an empty vector, which is undefined.
        auto answer = JSONValue::parse(out.empty() ? "null" : out.front());
        EXPECT_EQ((*answer)["id"], JSONValue(id));
        return (*answer)["result"];
    }

    // Must be declared before the server: members are built in order and destroyed in reverse, so
    // the vector exists for as long as the server can call back.
    std::vector<std::string> lines;
    MCPServer server;
};

// A failed tool call is still a JSON-RPC result, marked by isError, and not an "error" member. The
// order of members written here does not matter, since values are compared and not text.
JSONValue errorResult(const std::string& text) {
    return JSONValue::object({{"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
                              {"isError", true}});
}

// The id a call carries on the agent socket. The server lives in this process, so getpid() matches
// its own. The number counts tool calls from 1, apart from the JSON-RPC id, and a call that fails
// for lack of an agent uses one up too.
std::string callID(int number) { return std::to_string(getpid()) + "-" + std::to_string(number); }

// Dispatches everything that is ready until the loop stays quiet.
void settle() {
    // FALSE makes each pass return without blocking, and a pass that dispatched something resets
    // the count, so five idle passes in a row are needed. Timers that are not yet due are not
    // waited for; tests that need time to pass use runLoopUntil with a duration.
    for (int quiet = 0; quiet < 5;) quiet = g_main_context_iteration(nullptr, FALSE) ? 0 : quiet + 1;
}

}  // namespace

// No host runs here, so whatever is answered comes from the server alone. Lines are compared as
// exact text, which also pins the order of members and the echoed id.
TEST(MCPServer, AnswersTheJSONRPCTable) {
    IsolatedHome home;
    // The whole answer to the tools/list case, hence its id 2. The literals join into one line,
    // and the backslashes inside are JSON escapes, since a raw literal keeps them. Rewording a
    // tool's description means changing it here as well.
    const std::string schemas =
        R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"
        R"({"description":"Shows the browser in Lumbra's toolbox, next to the chat, and loads an address: a URL, or a port on this computer (\"3000\"). The person watches the page as you work. Answers the page's title and address once it has loaded.","inputSchema":{"properties":{"url":{"description":"A URL, or a localhost port","type":"string"}},"required":["url"],"type":"object"},"name":"browser_open"},)"
        R"({"description":"A picture of what the browser shows now. Use it to look at a page: its layout, colors and spacing.","inputSchema":{"properties":{},"type":"object"},"name":"browser_screenshot"},)"
        R"({"description":"Runs JavaScript in the browser's page as the body of an async function and answers its return value as JSON. Use it to click (document.querySelector(…).click()), type (set a field's value and dispatch 'input'), and read text or elements.","inputSchema":{"properties":{"script":{"description":"The function body; use return","type":"string"}},"required":["script"],"type":"object"},"name":"browser_eval"},)"
        R"({"description":"Closes the browser tab in the toolbox when you are done with it.","inputSchema":{"properties":{},"type":"object"},"name":"browser_close"}]}})";
    // An empty output means that the input must produce no line at all.
    struct Case {
        std::string input;
        std::vector<std::string> output;
    };
    // A protocolVersion that is a string comes back as sent; a missing one or the number 7 yields
    // 2025-06-18. An id is echoed whatever its JSON type, and a ping without one gets null, while
    // notifications/initialized gets no answer. Method names are case-sensitive, so "Ping" is
    // unknown. Missing or mistyped tool arguments give an isError result, and without params the
    // tool name in the text is empty. Input that is not an object with a string method is dropped,
    // an array of requests included.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{}}})",
         {R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"lumbra","version":"0.1.0"}}})"}},
        {R"({"jsonrpc":"2.0","id":"a/b","method":"initialize"})",
         {R"({"id":"a/b","jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"lumbra","version":"0.1.0"}}})"}},
        {R"({"id":3,"method":"initialize","params":{"protocolVersion":7}})",
         {R"({"id":3,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"lumbra","version":"0.1.0"}}})"}},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", {schemas}},
        {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
         {R"({"error":{"code":-32601,"message":"No method resources/list"},"id":7,"jsonrpc":"2.0"})"}},
        {R"({"jsonrpc":"2.0","id":{"k":[1]},"method":"Ping"})",
         {R"({"error":{"code":-32601,"message":"No method Ping"},"id":{"k":[1]},"jsonrpc":"2.0"})"}},
        {R"({"jsonrpc":"2.0","method":"ping"})", {R"({"id":null,"jsonrpc":"2.0","result":{}})"}},
        {R"({"jsonrpc":"2.0","id":"x","method":"ping"})", {R"({"id":"x","jsonrpc":"2.0","result":{}})"}},
        {R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})", {R"({"id":2.5,"jsonrpc":"2.0","result":{}})"}},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"browser_open"}})",
         {R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"No tool browser_open, or its arguments are missing.","type":"text"}],"isError":true}})"}},
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"browser_eval","arguments":{"script":1}}})",
         {R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"No tool browser_eval, or its arguments are missing.","type":"text"}],"isError":true}})"}},
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/call"})",
         {R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"No tool , or its arguments are missing.","type":"text"}],"isError":true}})"}},
        {"not json", {}},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", {}},
        {R"({"jsonrpc":"2.0","id":1})", {}},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", {}},
        {"", {}},
        // A NUL does not end the line early: what follows it makes the line malformed.
        {std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + '\0' + "trailing", {}},
    };
    // One server takes all the cases in turn, so a malformed line must also leave it able to
    // answer the next one.
    ServerFixture fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        fixture.lines.clear();
        fixture.server.handle(c.input);
        // Cases that expect silence offer no count to wait for, so the loop is drained instead; a
        // stray answer then shows up in its own case and not in the next.
        settle();
        EXPECT_EQ(fixture.lines, c.output);
    }
}

// Claude Code writes its requests with JavaScript's JSON writer: a lone surrogate escape
// reads as U+FFFD and the request is answered.
TEST(MCPServer, ARequestReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    IsolatedHome home;
    ServerFixture fixture;
    std::vector<std::string> expected;
    // escaped[i] is JSON source text and read[i] the string it must become. Putting it in the id
    // of a ping tests it with no tool involved, as the id is echoed. Answers pile up over the
    // loop, so the final comparison checks their order and number too.
    for (const auto& c : surrogateCases()) {
        for (std::size_t i = 0; i < c.escaped.size(); ++i) {
            fixture.server.handle(R"({"jsonrpc":"2.0","id":")" + c.escaped[i] + R"(","method":"ping"})");
            expected.push_back(
                JSONValue::object({{"id", c.read[i]}, {"jsonrpc", "2.0"}, {"result", JSONValue::Object{}}}).line());
        }
    }
    settle();
    EXPECT_EQ(fixture.lines, expected);
}

TEST(MCPServer, ForwardsEveryToolAndReturnsTheAppsResult) {
    IsolatedHome home;
    // The results fill a different member each time: text, then image bytes, then an error. The
    // last one is empty, and the server words that as "Done.". The return type is spelled out
    // because the host takes an optional, where nullopt leaves the call unanswered.
    BrowserTestHost host([](const AgentRequest::Browser& request) -> std::optional<BrowserResult> {
        if (request.command.as<BrowserCommand::Open>()) return BrowserResult{"Shop — http://localhost:3000/", {}, {}};
        if (request.command.as<BrowserCommand::Screenshot>()) return BrowserResult{{}, Bytes{0x89, 'P', 'N', 'G'}, {}};
        if (request.command.as<BrowserCommand::Eval>()) return BrowserResult{{}, {}, "ReferenceError: x is not defined"};
        return BrowserResult{};
    });
    ServerFixture fixture;

    EXPECT_EQ(fixture.call("browser_open", R"({"url":"3000"})"),
              JSONValue::parse(R"({"content":[{"type":"text","text":"Shop — http://localhost:3000/"}],"isError":false})"));
    // The four image bytes arrive as base64: the first three become "iVBO", the single one left
    // over becomes "Rw==".
    EXPECT_EQ(fixture.call("browser_screenshot", "{}", 2),
              JSONValue::parse(R"({"content":[{"type":"image","data":"iVBORw==","mimeType":"image/png"}],"isError":false})"));
    EXPECT_EQ(fixture.call("browser_eval", R"({"script":"return x"})", 3), errorResult("ReferenceError: x is not defined"));
    // A tool without arguments needs none at all.
    auto out = fixture.exchange(R"({"jsonrpc":"2.0","id":"last","method":"tools/call","params":{"name":"browser_close"}})");
    EXPECT_EQ(out, std::vector<std::string>{
                       R"({"id":"last","jsonrpc":"2.0","result":{"content":[{"text":"Done.","type":"text"}],"isError":false}})"});

    // Fatal on a mismatch, because the lines below index into the vector.
    ASSERT_EQ(host.requests.size(), 4u);
    EXPECT_EQ(host.requests[0], (AgentRequest::Browser{callID(1), "/p", {BrowserCommand::Open{"3000"}}}));
    EXPECT_EQ(host.requests[2], (AgentRequest::Browser{callID(3), "/p", {BrowserCommand::Eval{"return x"}}}));
    // The JSON-RPC id was "last", yet this is number 4: the socket id follows the server's own
    // count.
    EXPECT_EQ(host.requests[3].id, callID(4));
    EXPECT_EQ(host.clients(), 1u) << "one connection serves every call";
}

TEST(MCPServer, IgnoresOtherEventsAndResultsOfCallsNotWaiting) {
    IsolatedHome home;
    // Never answers by itself, so the call stays waiting and the test decides which results arrive
    // and in what order.
    BrowserTestHost host([](const auto&) { return std::nullopt; });
    ServerFixture fixture;
    fixture.server.handle(R"({"id":1,"method":"tools/call","params":{"name":"browser_screenshot"}})");
    // Once the request has arrived the server is known to be connected; a broadcast sent earlier
    // could find no client to receive it.
    ASSERT_TRUE(runLoopUntil([&] { return host.requests.size() == 1; }));

    // Another MCP server's call passes by, with a result for an id that was never ours.
    host.broadcast(AgentEvent{AgentEvent::Browser{"1-1", "/q", {BrowserCommand::Close{}}}});
    host.broadcast(AgentEvent{AgentEvent::BrowserResult{"1-1", BrowserResult{"not ours", {}, {}}}});
    host.broadcast(AgentEvent{AgentEvent::BrowserResult{callID(1), BrowserResult{"first", {}, {}}}});
    // The first result has already completed this call, so a second one with the same id must find
    // nothing waiting.
    host.broadcast(AgentEvent{AgentEvent::BrowserResult{callID(1), BrowserResult{"second", {}, {}}}});
    ASSERT_TRUE(runLoopUntil([&] { return !fixture.lines.empty(); }));
    // Gives the second result time to arrive; without this the comparison could pass before a
    // wrong extra line was written.
    settle();
    EXPECT_EQ(fixture.lines,
              std::vector<std::string>{
                  R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"first","type":"text"}],"isError":false}})"});
}

TEST(MCPServer, WithoutTheAgentAnswersAtOnceAndNeverSendsTheCallLater) {
    IsolatedHome home;
    ServerFixture fixture;
    EXPECT_EQ(fixture.call("browser_open", R"({"url":"https://example.com"})"),
              errorResult("Lumbra's helper isn't running."));

    // The agent comes up: the next call reaches it, the one already answered does not.
    BrowserTestHost host;
    EXPECT_EQ(fixture.call("browser_close", "{}", 2),
              JSONValue::parse(R"({"content":[{"type":"text","text":"ok"}],"isError":false})"));
    // If the first call had been queued for later, it would reach the host during this run and
    // make the count below 2.
    settle();
    ASSERT_EQ(host.requests.size(), 1u);
    // The unsent call kept number 1, so this one is number 2.
    EXPECT_EQ(host.requests[0].id, callID(2));
    EXPECT_TRUE(host.requests[0].command.as<BrowserCommand::Close>());
}

TEST(MCPServer, AnAgentThatGoesAwayFailsEveryWaitingCallAndIsReachedAgain) {
    IsolatedHome home;
    auto host = std::make_unique<BrowserTestHost>([](const auto&) { return std::nullopt; });
    ServerFixture fixture;
    fixture.server.handle(R"({"id":1,"method":"tools/call","params":{"name":"browser_screenshot"}})");
    fixture.server.handle(R"({"id":2,"method":"tools/call","params":{"name":"browser_eval","arguments":{"script":"1"}}})");
    // Both calls must have reached the host before the connection drops, so that two are waiting
    // when it goes.
    ASSERT_TRUE(runLoopUntil([&] { return host->requests.size() == 2; }));
    EXPECT_TRUE(fixture.lines.empty());

    host->dropClients();
    ASSERT_TRUE(runLoopUntil([&] { return fixture.lines.size() == 2; }));
    std::vector<JSONValue> ids;
    for (const auto& line : fixture.lines) {
        auto answer = JSONValue::parse(line);
        ids.push_back((*answer)["id"]);
        EXPECT_EQ((*answer)["result"], errorResult("Lumbra's helper isn't running."));
    }
    // The order in which waiting calls fail is left open, so the ids are sorted before comparing.
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.number() < b.number(); });
    EXPECT_EQ(ids, (std::vector<JSONValue>{1, 2}));

    // The same agent, a new connection.
    host->setAnswer([](const auto&) { return BrowserResult{"back", {}, {}}; });
    EXPECT_EQ(fixture.call("browser_close", "{}", 3),
              JSONValue::parse(R"({"content":[{"type":"text","text":"back"}],"isError":false})"));
    // The host keeps its earlier two requests across the drop, so the new one is looked up at the
    // end.
    EXPECT_EQ(host->requests.back().id, callID(3));
}

TEST(MCPServer, ACallNobodyAnswersTimesOutOnceAndItsLateResultIsIgnored) {
    IsolatedHome home;
    BrowserTestHost host([](const auto&) { return std::nullopt; });
    ServerFixture fixture(50ms);
    EXPECT_EQ(fixture.call("browser_open", R"({"url":"3000"})"), errorResult("Lumbra didn't answer in time."));

    host.broadcast(AgentEvent{AgentEvent::BrowserResult{callID(1), BrowserResult{"late", {}, {}}}});
    // The condition is never true, so this simply runs the loop for 100 ms, and its return value
    // is of no interest. One line afterwards means the late result added none.
    runLoopUntil([] { return false; }, 100ms);
    EXPECT_EQ(fixture.lines.size(), 1u);

    // An answered call's timer finds nothing to do.
    host.setAnswer([](const auto&) { return BrowserResult{"quick", {}, {}}; });
    fixture.call("browser_close", "{}", 2);
    // Twice the 50 ms wait, so the answered call's time has passed. The total stays at 2: one
    // timeout and one "quick".
    runLoopUntil([] { return false; }, 100ms);
    EXPECT_EQ(fixture.lines.size(), 2u);
}

// Checks no values after the fixture is gone; it passes if the leftover timer time and late
// results run through the loop without a crash.
TEST(MCPServer, TimersAndTheChannelOutliveTheServerHarmlessly) {
    IsolatedHome home;
    BrowserTestHost host([](const auto&) { return std::nullopt; });
    {
        ServerFixture fixture(20ms);
        // A call whose time runs out before the connection is ready never goes out: call
        // again, once the last call is answered, until one reaches the host, its timer
        // possibly still running. A loaded machine may take many calls' time to connect.
        std::size_t calls = 0;
        // The condition also does the sending. At 0 lines and 0 calls it sends id 1; it then holds
        // back until that call's timeout writes a line, making 1 equal 1, and sends id 2. So at
        // most one call waits at a time, and none is sent once the host has seen a request.
        ASSERT_TRUE(runLoopUntil([&] {
            if (!host.requests.empty()) return true;
            if (fixture.lines.size() == calls)
                fixture.server.handle(R"({"id":)" + std::to_string(++calls) +
                                      R"(,"method":"tools/call","params":{"name":"browser_close"}})");
            return false;
        }));
    }
    // Three times the server's 20 ms wait, so a timer left behind by the destroyed server would
    // come due here.
    runLoopUntil([] { return false; }, 60ms);
    // Results for the destroyed server's calls, sent when nobody is waiting for them any more.
    for (const auto& request : host.requests)
        host.broadcast(AgentEvent{AgentEvent::BrowserResult{request.id, BrowserResult{}}});
    settle();
}
