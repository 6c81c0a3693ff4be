// The assistant's browser tools end to end: "lumbra-agent --mcp" as Claude Code starts
// it, the real agent as the host, the app model connected to it with the real browser,
// and a page served on this machine.

#include <gtest/gtest.h>

#include <gtkmm.h>

#include <algorithm>

#include "App/AppTestSupport.h"
#include "Chat/RepoCheck.h"
#include "ChatScreen/WidgetSupport.h"
#include "Model/AppModel.h"
#include "Toolbox/PageServer.h"
#include "Toolbox/ToolboxColumn.h"
#include "Toolbox/WebBrowserSession.h"
#include "common/AgentProgram.h"

namespace lumbra::test {
namespace {

std::string toolCall(int id, const std::string& tool, const JSONValue& arguments) {
    return JSONValue::object({{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", "tools/call"},
                              {"params", JSONValue::object({{"name", tool}, {"arguments", arguments}})}})
               .compact() +
           "\n";
}

TEST(BrowserRoundTrip, TheAssistantsToolsDriveTheProjectsPage) {
    GtkSession::get();
    IsolatedHome home;
    TempDir logs;
    auto host = startHostAgent(logs.path() / "agent.log");
    ASSERT_TRUE(host);
    PageServer server;
    server.page("/", "<!doctype html><title>Storefront</title><h1>Hello</h1>");

    AppModel::Services services;
    services.agentExecutable = [] { return buildPath("LumbraAgent/lumbra-agent"); };
    services.agent.launch = [] {};
    // A busy machine may take longer than a person would wait for a page.
    services.browsers = [](const Project& project) {
        WebBrowserSession::Waits waits;
        waits.limit = std::chrono::seconds(120);
        return std::make_unique<WebBrowserSession>(project, waits);
    };
    auto model = AppModel::create(Workspace::defaultURL(), std::move(services));
    // Two projects: blog's toolbox is never on screen.
    for (const char* name : {"blog", "shop"}) {
        auto folder = home.path() / name;
        std::filesystem::create_directories(folder);
        RepoCheck::initialize(folder);
        model->addProject(folder);
    }
    auto project = model->selectedProject();
    ASSERT_TRUE(project);
    ASSERT_EQ(project->name, "shop");
    ASSERT_TRUE(runLoopUntil([&] { return model->agent().isConnected.get(); }));
    // The toolbox column as the main window shows it: the browser tab shows the page.
    Gtk::Window window;
    window.set_default_size(900, 600);
    window.set_child(*ToolboxColumn::make(*model));
    ASSERT_TRUE(present(window));

    // Claude Code's MCP server for a project's chats, and its one answer to a call.
    auto mcpFor = [](const std::string& path) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{agentProgram(), "--mcp", "--project", path},
                                              environmentWith({}), std::nullopt, true);
    };
    auto answer = [&](ChildProcess& mcp, const std::string& call) {
        mcp.write(call);
        std::vector<std::string> lines;
        runLoopUntil(
            [&] {
                for (auto& line : mcp.takeLines()) lines.push_back(std::move(line));
                return !lines.empty();
            },
            std::chrono::seconds(150));
        EXPECT_EQ(lines.size(), 1u);
        auto parsed = lines.empty() ? std::nullopt : JSONValue::parse(lines.front());
        return parsed ? (*parsed)["result"] : JSONValue();
    };
    auto text = [](const JSONValue& result) {
        const auto* content = result["content"].array();
        return content && !content->empty() ? content->front()["text"] : JSONValue();
    };
    auto hasImage = [](const JSONValue& shot) {
        if (const auto* content = shot["content"].array())
            for (const auto& item : *content)
                if (item["type"] == JSONValue("image") && item["mimeType"] == JSONValue("image/png")) return true;
        return false;
    };

    auto mcp = mcpFor(project->path);
    auto opened = answer(*mcp, toolCall(1, "browser_open", JSONValue::object({{"url", server.url("/")}})));
    EXPECT_EQ(text(opened), JSONValue("Storefront at " + server.url("/"))) << opened.compact();
    EXPECT_EQ(opened["isError"], JSONValue(false));
    EXPECT_EQ(model->toolbox(*project).front.get(), ToolboxTab::browser());

    auto evaluated =
        answer(*mcp, toolCall(2, "browser_eval", JSONValue::object({{"script", "return [document.title, 1 + 1]"}})));
    EXPECT_EQ(text(evaluated), JSONValue(R"(["Storefront",2])")) << evaluated.compact();

    auto shot = answer(*mcp, toolCall(3, "browser_screenshot", JSONValue::object({})));
    EXPECT_EQ(shot["isError"], JSONValue(false)) << shot.compact();
    EXPECT_TRUE(hasImage(shot)) << shot.compact();

    auto closed = answer(*mcp, toolCall(4, "browser_close", JSONValue::object({})));
    EXPECT_EQ(text(closed), JSONValue("Closed the browser.")) << closed.compact();
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);

    // A chat of blog drives blog's browser, which no window has shown: its picture has
    // the browser's size.
    auto blog = std::find_if(model->workspace->projects.begin(), model->workspace->projects.end(),
                             [](const Project& p) { return p.name == "blog"; });
    ASSERT_NE(blog, model->workspace->projects.end());
    mcp = mcpFor(blog->path);
    opened = answer(*mcp, toolCall(1, "browser_open", JSONValue::object({{"url", server.url("/")}})));
    EXPECT_EQ(text(opened), JSONValue("Storefront at " + server.url("/"))) << opened.compact();
    shot = answer(*mcp, toolCall(2, "browser_screenshot", JSONValue::object({})));
    EXPECT_EQ(shot["isError"], JSONValue(false)) << shot.compact();
    EXPECT_TRUE(hasImage(shot)) << shot.compact();
    EXPECT_EQ(text(shot), JSONValue(server.url("/") + " at 1280\u00D7800"));
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);
}

}  // namespace
}  // namespace lumbra::test
