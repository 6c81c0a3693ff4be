// The real app's browser over a restart: the app started as a person starts it, its
// agent, and the assistant's tools through the official MCP client.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Agent/ChatHost.h"
#include "App/LiveApp.h"
#include "common/MCPCalls.h"
#include "common/TodoPage.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// Whether a local storage database under `folder` holds `text`, as WebKit writes it
// (UTF-16) or plain.
bool stored(const std::filesystem::path& folder, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (!it->is_regular_file() || name.find("localstorage") == std::string::npos) continue;
        std::ifstream file(it->path(), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(file), {});
        if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// A project's to-do page keeps its items when the app quits and starts again.
TEST(LiveBrowser, AProjectsPageKeepsItsItemsAcrossARestart) {
    LiveApp app({.driver = "", .prepare = [](const std::filesystem::path& repo) {
                     writeFile(repo / "todo" / "index.html", todoPage);
                 }});
    ASSERT_TRUE(app.agentServes());
    auto todo = "file://" + (std::filesystem::path(app.shop.path) / "todo" / "index.html").string();
    auto open = [&] {
        MCPCalls mcp(app.shop.path);
        std::string answer;
        // The app carries the call out once it has connected to its agent.
        runLoopUntil([&] {
            answer = MCPCalls::text(mcp.call("browser_open", JSONValue::object({{"url", todo}})));
            return answer != ChatHost::noAppError;
        });
        EXPECT_EQ(mcp.end(), 0);
        return answer;
    };
    EXPECT_EQ(open(), "1 items at " + todo);
    EXPECT_EQ(open(), "2 items at " + todo);
    // WebKit writes a page's storage to disk a while after the page sets it: the app
    // quits once it has.
    ASSERT_TRUE(runLoopUntil([&] { return stored(app.home.dataHome(), "item 2"); }));
    app.quit();
    app.launch();
    EXPECT_EQ(open(), "3 items at " + todo);
}
