#include <gtest/gtest.h>

#include "Claude/LumbraTools.h"

namespace lumbra {
namespace {

JSONValue json(std::string_view text) { return *JSONValue::parse(text); }

TEST(LumbraTools, Catalogue) {
    const auto& tools = LumbraTools::tools();
    ASSERT_EQ(tools.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"browser_open",
         R"({"properties":{"url":{"description":"A URL, or a localhost port","type":"string"}},"required":["url"],"type":"object"})"},
        {"browser_screenshot", R"({"properties":{},"type":"object"})"},
        {"browser_eval",
         R"({"properties":{"script":{"description":"The function body; use return","type":"string"}},"required":["script"],"type":"object"})"},
        {"browser_close", R"({"properties":{},"type":"object"})"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tools[i].name, expected[i].first);
        EXPECT_EQ(tools[i].schema.line(), expected[i].second) << tools[i].name;
    }
    EXPECT_NE(tools[0].description.find("(\"3000\")"), std::string::npos);
    EXPECT_NE(tools[2].description.find("document.querySelector(\u2026).click()"), std::string::npos);
    EXPECT_EQ(tools[3].description, "Closes the browser tab in the toolbox when you are done with it.");
    EXPECT_EQ(LumbraTools::prefix, "mcp__" + std::string(LumbraTools::server) + "__");
}

TEST(LumbraTools, ConfigurationDocument) {
    EXPECT_EQ(LumbraTools::config("/usr/bin/lumbra-agent", "/home/me/my \"web\" site"),
              R"({"mcpServers":{"lumbra":{"args":["--mcp","--project","/home/me/my \"web\" site"],"command":"/usr/bin/lumbra-agent"}}})");
}

TEST(LumbraTools, ToolCallsToCommands) {
    using Open = BrowserCommand::Open;
    using Eval = BrowserCommand::Eval;
    struct Case {
        const char* tool;
        JSONValue arguments;
        std::optional<BrowserCommand> expected;
    };
    const Case cases[] = {
        {"browser_open", json(R"({"url":"3000"})"), BrowserCommand{Open{"3000"}}},
        {"browser_open", json(R"({"url":"https://example.com/a?b=c","extra":1})"),
         BrowserCommand{Open{"https://example.com/a?b=c"}}},
        {"browser_open", json(R"({"url":3000})"), std::nullopt},
        {"browser_open", json(R"({})"), std::nullopt},
        {"browser_open", json(R"(["url"])"), std::nullopt},
        {"browser_screenshot", JSONValue(), BrowserCommand{BrowserCommand::Screenshot{}}},
        {"browser_screenshot", json(R"({})"), BrowserCommand{BrowserCommand::Screenshot{}}},
        {"browser_screenshot", json(R"("anything")"), BrowserCommand{BrowserCommand::Screenshot{}}},
        {"browser_eval", json(R"({"script":"return document.title"})"), BrowserCommand{Eval{"return document.title"}}},
        {"browser_eval", json(R"({"script":null})"), std::nullopt},
        {"browser_eval", JSONValue(), std::nullopt},
        {"browser_close", JSONValue(), BrowserCommand{BrowserCommand::Close{}}},
        {"mcp__lumbra__browser_close", JSONValue(), std::nullopt},
        {"Browser_close", JSONValue(), std::nullopt},
        {"browser_navigate", json(R"({"url":"x"})"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LumbraTools::command(c.tool, c.arguments), c.expected) << c.tool << " " << c.arguments.line();
}

TEST(LumbraTools, ResultsToContent) {
    struct Case {
        const char* name;
        BrowserResult result;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", {}, R"({"content":[{"text":"Done.","type":"text"}],"isError":false})"},
        {"text", {"Example Domain", std::nullopt, std::nullopt},
         R"({"content":[{"text":"Example Domain","type":"text"}],"isError":false})"},
        {"image", {std::nullopt, Bytes{0x89, 'P', 'N', 'G'}, std::nullopt},
         R"({"content":[{"data":"iVBORw==","mimeType":"image/png","type":"image"}],"isError":false})"},
        {"error", {std::nullopt, std::nullopt, "No page is open."},
         R"({"content":[{"text":"No page is open.","type":"text"}],"isError":true})"},
        {"text and error", {"partial", std::nullopt, "then it failed"},
         R"({"content":[{"text":"partial","type":"text"},{"text":"then it failed","type":"text"}],"isError":true})"},
        {"all three", {"t", Bytes{1}, "e"},
         R"({"content":[{"text":"t","type":"text"},{"data":"AQ==","mimeType":"image/png","type":"image"},{"text":"e","type":"text"}],"isError":true})"},
        {"empty text still counts", {"", std::nullopt, std::nullopt},
         R"({"content":[{"text":"","type":"text"}],"isError":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(LumbraTools::content(c.result).line(), c.expected) << c.name;
}

}  // namespace
}  // namespace lumbra
