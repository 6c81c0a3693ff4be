/*
 * Drives a PluginBridge against a live WebKit view and checks what crosses between C++ and page
 * script in both directions. The fixture loads a page whose script posts one "ready", so a test
 * body starts with one message in `delivered` and `readyCount` at 1. Page messages land in
 * `delivered`, except an answer to a pending request, which goes to that request's callback.
 * Script messages arrive through the main loop, so the tests turn it with `runLoopUntil` before
 * they check results.
 */
#include <gtest/gtest.h>

#include "Pages/PluginBridge.h"
#include "Toolbox/PageSupport.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// The page's script, run in the bridge's world: it answers "ask" with "answer" carrying
// the request id, stays quiet on "ignore", and keeps what else it got.
const char* testPage = "<!doctype html><title>test</title>";
// "ready" is posted last, once `receive` is in place, so a counted "ready" means the page can
// already take messages.
const char* testScript = R"(
window.got = [];
window.corvaneBridge = { receive(json) {
  const message = JSON.parse(json);
  if (message.type === "ask") post("answer", {request: message.payload.request, echo: message.payload.text});
  else if (message.type !== "ignore") got.push(message);
} };
function post(type, payload) {
  window.webkit.messageHandlers.corvane.postMessage(JSON.stringify({bridge: 1, type: type, payload: payload}));
}
post("ready", {plugin: "test", version: "1"});
)";

class PageBridge : public testing::Test {
protected:
    void SetUp() override {
        GtkSession::get();
        auto* contents = webkit_user_content_manager_new();
        bridge = std::make_unique<PluginBridge>(contents);
        // A new widget's reference is floating; sinking it makes the fixture an owner, which the
        // unref in `TearDown` balances. The view keeps its own reference to the manager, so the
        // local one can go.
        page = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contents, nullptr)));
        g_object_unref(contents);
        bridge->addScript(testScript, "lumbra-test");
        bridge->setPage(page);
        // Set before the load, like the script: the page posts "ready" while loading, and the
        // tests count on finding it in `delivered`.
        bridge->onMessage = [this](const PluginMessage& message) { delivered.push_back(message); };
        webkit_web_view_load_html(page, testPage, "lumbra-test://page/");
        ASSERT_TRUE(runLoopUntil([&] { return bridge->readyCount.get() == 1; }));
    }
    void TearDown() override {
        bridge.reset();
        // Null when a test has already released the view itself.
        if (page) g_object_unref(page);
    }

    // `body` is JavaScript source: a quoted literal posts a string, a bare `{...}` posts an
    // object. It runs in the bridge's world because the handler exists only there.
    void post(const std::string& body) {
        evaluate(page, "window.webkit.messageHandlers.corvane.postMessage(" + body + ")", PluginBridge::world);
    }

    WebKitWebView* page = nullptr;
    std::unique_ptr<PluginBridge> bridge;
    std::vector<PluginMessage> delivered;
};

}  // namespace

TEST_F(PageBridge, CountsReadyAndDeliversEveryWellFormedMessage) {
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], PluginMessage("ready", {{"plugin", "test"}, {"version", "1"}}));

    int told = 0;
    bridge->readyCount.changed.connect([&] { ++told; });
    webkit_web_view_load_html(page, testPage, "lumbra-test://page/");
    ASSERT_TRUE(runLoopUntil([&] { return bridge->readyCount.get() == 2; }));
    EXPECT_EQ(told, 1);

    // Dropped: an object body, text that is no JSON, a top-level list, a wrong bridge.
    delivered.clear();
    post(R"({bridge: 1, type: "object"})");
    post(R"("not json")");
    post(R"("[1]")");
    post(R"('{"bridge":true,"type":"wrong"}')");
    post(R"('{"bridge":"1","type":"wrong"}')");
    // This one passes: 1.0 counts as 1, and the list payload is left out, so it equals a plain
    // "ready" and takes `readyCount` from 2 to 3.
    post(R"('{"bridge":1.0,"type":"ready","payload":[1]}')");
    post(R"('{"bridge":1,"type":"last"}')");
    // "last" is posted after the bad messages, so its arrival shows they were handled; with
    // "ready" that makes 2.
    ASSERT_TRUE(runLoopUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered[0], PluginMessage("ready"));
    EXPECT_EQ(delivered[1], PluginMessage("last"));
    EXPECT_EQ(bridge->readyCount.get(), 3);
}

// Only the bridge's world posts and receives: the page's main world, where its own and
// its frames' scripts run, has neither the handler nor the bridge's script.
TEST_F(PageBridge, ThePagesMainWorldCantPostOrReceive) {
    // `evaluate` gives the result as JSON, so a string comes back with its quotes.
    EXPECT_EQ(evaluate(page, "typeof window.webkit?.messageHandlers?.corvane"), "\"undefined\"");
    EXPECT_EQ(evaluate(page, "typeof window.got"), "\"undefined\"");
    webkit_web_view_load_html(page, "<iframe srcdoc='<script>top.webkit?.messageHandlers?.corvane?.postMessage("
                                    "JSON.stringify({bridge: 1, type: \"ready\"}))</script>'></iframe>",
                              "lumbra-test://page/");
    ASSERT_TRUE(runLoopUntil([&] { return bridge->readyCount.get() == 2; }));
    EXPECT_EQ(evaluate(page, "document.querySelector('iframe').contentDocument.readyState"), "\"complete\"");
    bool sent = false;
    // A further round trip to the page gives a "ready" from the frame time to show up before the
    // count is checked.
    bridge->send(PluginMessage("after"), [&] { sent = true; });
    ASSERT_TRUE(runLoopUntil([&] { return sent; }));
    EXPECT_EQ(bridge->readyCount.get(), 2) << "only the page's own ready counts";
}

TEST_F(PageBridge, SendsEscapedJSONTheScriptReceives) {
    bool sent = false;
    bridge->send(PluginMessage("hello", {{"path", "a/b"}, {"n", 2}}), [&] { sent = true; });
    ASSERT_TRUE(runLoopUntil([&] { return sent; }));
    // JSON inside JSON: the script's string is encoded again, hence the backslashes. Keys come out
    // sorted, "n" before "path".
    EXPECT_EQ(evaluate(page, "JSON.stringify(got)", PluginBridge::world),
              R"("[{\"bridge\":1,\"payload\":{\"n\":2,\"path\":\"a/b\"},\"type\":\"hello\"}]")");
}

TEST_F(PageBridge, ARequestGetsItsAnswerOrNothingAfterTheTimeOut) {
    std::vector<std::optional<PluginMessage>> answers;
    std::string firstID;
    // The page answers this one, however long a loaded machine takes.
    bridge->request(eventWait, [&](const std::string& id) {
        // The bridge issues the id and the builder must put it in the payload, since the answer is
        // matched by its "request" value.
        firstID = id;
        return PluginMessage("ask", {{"request", id}, {"text", "hi"}});
    }, [&](std::optional<PluginMessage> answer) { answers.push_back(std::move(answer)); });
    ASSERT_TRUE(runLoopUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(firstID, "r1");
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(*answers[0], PluginMessage("answer", {{"request", "r1"}, {"echo", "hi"}}));
    EXPECT_EQ(delivered.size(), 1u) << "the answer does not reach onMessage";

    std::string secondID;
    auto started = std::chrono::steady_clock::now();
    bridge->request(std::chrono::milliseconds(200), [&](const std::string& id) {
        secondID = id;
        return PluginMessage("ignore", {{"request", id}});
    }, [&](std::optional<PluginMessage> answer) { answers.push_back(std::move(answer)); });
    ASSERT_TRUE(runLoopUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(secondID, "r2");
    EXPECT_FALSE(answers[1]);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));

    // A late answer, and one naming an id never issued, go to onMessage.
    post(R"('{"bridge":1,"type":"late","payload":{"request":"r2"}}')");
    post(R"('{"bridge":1,"type":"stray","payload":{"request":7}}')");
    ASSERT_TRUE(runLoopUntil([&] { return delivered.size() == 3; }));
    EXPECT_EQ(delivered[1].type, "late");
    EXPECT_EQ(delivered[2].type, "stray");
    // The request that timed out is not called back a second time by its late answer.
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(PageBridge, WithoutAPageSendsNothingAndARequestStillWaitsItsTimeOut) {
    // Drops the fixture's reference and nulls `page`, so `TearDown` skips its unref.
    g_clear_object(&page);
    EXPECT_EQ(bridge->page(), nullptr);
    bool sent = false;
    bridge->send(PluginMessage("hello"), [&] { sent = true; });
    EXPECT_TRUE(sent);
    // The outer optional tells whether the callback ran, the inner one whether an answer came:
    // after 100 ms it holds an empty answer.
    std::optional<std::optional<PluginMessage>> answer;
    bridge->request(std::chrono::milliseconds(100), [](const std::string&) { return PluginMessage("ask"); },
                    [&](std::optional<PluginMessage> got) { answer = std::move(got); });
    EXPECT_FALSE(answer);
    ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}
