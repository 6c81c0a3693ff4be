// The assistant's browser tools end to end: "lumbra-agent --mcp" as Claude Code starts
// it, the real agent as the host, the app model connected to it with the real browser,
// and a page served on this machine.

#include <gtest/gtest.h>

#include <gtkmm.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

#include "App/AppTestSupport.h"
#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "Chat/RepoCheck.h"
#include "Claude/LumbraTools.h"
#include "Support/Base64.h"
#include "ChatScreen/WidgetSupport.h"
#include "Model/AppModel.h"
#include "Toolbox/BrowserPane.h"
#include "Toolbox/CanvasSession.h"
#include "Toolbox/DialogPages.h"
#include "Toolbox/PaneNoticeView.h"
#include "Toolbox/PageDialogView.h"
#include "Toolbox/PageServer.h"
#include "Toolbox/TabButton.h"
#include "Toolbox/ToolboxColumn.h"
#include "Toolbox/WebBrowserSession.h"
#include "common/AgentProgram.h"
#include "common/MCPCalls.h"
#include "common/TodoPage.h"
#include "common/Frames.h"
#include "Toolbox/PageSupport.h"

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

// The real agent as the host, the app model connected to it with the real browser, two
// projects (shop selected, its toolbox on screen), a page server, and Claude Code's MCP
// server for a project's chats.
struct RoundTrip {
    GtkSession& gtk = GtkSession::get();
    IsolatedHome home;
    TempDir logs;
    std::unique_ptr<ChildProcess> host = startHostAgent(logs.path() / "agent.log");
    PageServer server;
    std::shared_ptr<AppModel> model;
    std::optional<Project> project;
    Gtk::Window window;

    RoundTrip() {
        EXPECT_TRUE(host);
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
        model = AppModel::create(Workspace::defaultURL(), std::move(services));
        // Two projects: blog's toolbox is never on screen.
        for (const char* name : {"blog", "shop"}) {
            auto folder = home.path() / name;
            std::filesystem::create_directories(folder);
            RepoCheck::initialize(folder);
            model->addProject(folder);
        }
        project = model->selectedProject();
        EXPECT_TRUE(project && project->name == "shop");
        EXPECT_TRUE(runLoopUntil([&] { return model->agent().isConnected.get(); }));
        // The toolbox column as the main window shows it: the browser tab shows the page.
        window.set_default_size(900, 600);
        window.set_child(*ToolboxColumn::make(*model));
        EXPECT_TRUE(present(window));
    }

    // Claude Code's MCP server for a project's chats, and its one answer to a call.
    static std::unique_ptr<ChildProcess> mcpFor(const std::string& path) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{agentProgram(), "--mcp", "--project", path},
                                              environmentWith({}), std::nullopt, true);
    }
    static JSONValue answer(ChildProcess& mcp, const std::string& call) {
        mcp.write(call);
        auto lines = linesFrom(mcp, 1);
        EXPECT_EQ(lines.size(), 1u);
        auto parsed = lines.empty() ? std::nullopt : JSONValue::parse(lines.front());
        return parsed ? (*parsed)["result"] : JSONValue();
    }
    static JSONValue text(const JSONValue& result) {
        const auto* content = result["content"].array();
        return content && !content->empty() ? content->front()["text"] : JSONValue();
    }
    static std::string textOf(const JSONValue& result) {
        auto value = text(result);
        const auto* string = value.stringIf();
        return string ? *string : std::string();
    }
};

TEST(BrowserRoundTrip, TheAssistantsToolsDriveTheProjectsPage) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    auto& server = f.server;
    auto& model = f.model;
    auto& project = f.project;
    auto mcpFor = &RoundTrip::mcpFor;
    auto answer = &RoundTrip::answer;
    auto text = &RoundTrip::text;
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

    // A page of the project's files shows its own picture; pictures, a style sheet and a
    // script from outside the project, named outright or by climbing out through an
    // encoded slash, never reach the page, nor so its screenshot.
    TempDir outside;
    auto beside = f.home.path() / "elsewhere";
    writeFile(beside / "config.js", "window.secret = 'outside';");
    auto square = [](const char* colour) {
        return std::string("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40' fill='") +
               colour + "'/></svg>";
    };
    writeFile(outside / "secret.svg", square("red"));
    writeFile(outside / "evil.css", "body { background: rgb(0, 128, 0) !important }");
    writeFile(beside / "secret.svg", square("red"));
    auto site = std::filesystem::path(blog->path) / "site";
    writeFile(site / "own.svg", square("blue"));
    writeFile(site / "index.html",
              "<!doctype html><title>Files</title><link rel=stylesheet href='file://" + (outside / "evil.css").string() +
                  "'><body style='margin:0;background:#fff'><img src='own.svg' style='position:absolute;left:0;top:0'>"
                  "<img src='file://" + (outside / "secret.svg").string() + "' style='position:absolute;left:100px;top:0'>"
                  "<img src='..%2f..%2felsewhere/secret.svg' style='position:absolute;left:200px;top:0'>"
                  "<script src='..%2F..%2Felsewhere/config.js'></script>");
    auto page = "file://" + (site / "index.html").string();
    opened = answer(*mcp, toolCall(3, "browser_open", JSONValue::object({{"url", page}})));
    EXPECT_EQ(text(opened), JSONValue("Files at " + page)) << opened.compact();
    evaluated = answer(*mcp, toolCall(4, "browser_eval", JSONValue::object({{"script", R"(
        return [...document.images].map(i => i.naturalWidth).join(",") + " " + getComputedStyle(document.body).backgroundColor +
               " " + String(window.secret);)"}})));
    EXPECT_EQ(text(evaluated), JSONValue("40,0,0 rgb(255, 255, 255) undefined")) << evaluated.compact();
    shot = answer(*mcp, toolCall(5, "browser_screenshot", JSONValue::object({})));
    std::optional<Bytes> png;
    if (const auto* content = shot["content"].array())
        for (const auto& item : *content)
            if (const auto* data = item["data"].stringIf()) png = Base64::decode(*data);
    ASSERT_TRUE(png) << shot.compact();
    auto* loader = gdk_pixbuf_loader_new();
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    auto* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    auto colour = [&](int x, int y) {
        const guchar* at = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                           x * gdk_pixbuf_get_n_channels(picture);
        return std::array<int, 3>{at[0], at[1], at[2]};
    };
    EXPECT_EQ(colour(20, 20), (std::array<int, 3>{0, 0, 255}));
    EXPECT_NE(colour(120, 20), (std::array<int, 3>{255, 0, 0}));
    EXPECT_NE(colour(220, 20), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(colour(300, 300), (std::array<int, 3>{255, 255, 255}));
    g_object_unref(loader);
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);
}

TEST(BrowserRoundTrip, APagesDialogsHoldNeitherTheToolsNorThePane) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    f.server.page("/nag", naggingDialogsPage);
    f.server.page("/loop", loopingDialogsPage);
    auto& toolbox = f.model->toolbox(*f.project);
    toolbox.open(ToolboxTab::browser());
    auto* browser = toolbox.webBrowser();
    ASSERT_TRUE(browser);
    auto dialogView = [&] { return findWidget<PageDialogView>(f.window, [](auto&) { return true; }); };
    auto dialogUp = [&] {
        return runLoopUntil([&] { return dialogView() && dialogView()->get_visible(); }, eventWait);
    };
    // The person's page asks a question and waits.
    browser->go(f.server.url("/nag"));
    ASSERT_TRUE(dialogUp());

    // The assistant's script runs all the same; its answer tells what was dismissed.
    auto mcp = RoundTrip::mcpFor(f.project->path);
    auto evaluated = RoundTrip::answer(*mcp, toolCall(1, "browser_eval", JSONValue::object({{"script", "return document.title"}})));
    EXPECT_EQ(evaluated["isError"], JSONValue(false)) << evaluated.compact();
    auto told = RoundTrip::textOf(evaluated);
    EXPECT_TRUE(told.starts_with("Nagging\nThe page's ")) << told;
    EXPECT_NE(told.find("confirm \"confirm 0\""), std::string::npos) << told;
    // Once the call is answered, the page's next question is the person's again.
    ASSERT_TRUE(dialogUp());
    EXPECT_NE(dialogView()->message().get_text().raw(), "confirm 0");

    // Closing the Browser tab answers it and stops nothing: the page stays, and its next
    // question waits for the tab to show it.
    auto shownMessage = browser->dialogs().shown()->message;
    auto* tab = findWidget<TabButton>(f.window, [](TabButton& button) { return button.tab() == ToolboxTab::browser(); });
    ASSERT_TRUE(tab);
    auto* close = findWidget<Gtk::Button>(*tab, [](Gtk::Button& button) { return button.has_css_class("tab-close"); });
    ASSERT_TRUE(close);
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(*close));
    ASSERT_TRUE(runLoopUntil([&] { return !browser->dialogs().shown() || browser->dialogs().shown()->message != shownMessage; }));
    EXPECT_FALSE(browser->dialogs().isStopped());
    toolbox.open(ToolboxTab::browser());
    ASSERT_TRUE(runLoopUntil([&] {
        auto* pane = findWidget<BrowserPane>(f.window, [](auto&) { return true; });
        return pane && pane->get_mapped();
    }));
    EXPECT_EQ(browser->url(), f.server.url("/nag"));
    ASSERT_TRUE(dialogUp());
    EXPECT_NE(dialogView()->message().get_text().raw(), shownMessage);

    // A page that raises dialogs without end can't hold the assistant's calls up either.
    auto opened = RoundTrip::answer(*mcp, toolCall(2, "browser_open", JSONValue::object({{"url", f.server.url("/loop")}})));
    auto openedText = RoundTrip::textOf(opened);
    EXPECT_NE(openedText.find(" at " + f.server.url("/loop") + "\nThe page's dialogs were dismissed ("), std::string::npos)
        << opened.compact();
    EXPECT_NE(openedText.find("so Lumbra ended it."), std::string::npos) << opened.compact();
    // The pane tells the person why the page is gone.
    auto* pane = findWidget<BrowserPane>(f.window, [](auto&) { return true; });
    ASSERT_TRUE(pane);
    EXPECT_TRUE(runLoopUntil([&] { return pane->endedView().get_mapped(); }));
    EXPECT_EQ(pane->endedView().detail().get_text().raw(), PageDialog::endedText(f.server.url("/loop")));
    opened = RoundTrip::answer(*mcp, toolCall(3, "browser_open", JSONValue::object({{"url", f.server.url("/")}})));
    EXPECT_EQ(RoundTrip::text(opened), JSONValue("Storefront at " + f.server.url("/"))) << opened.compact();
    auto shot = RoundTrip::answer(*mcp, toolCall(4, "browser_screenshot", JSONValue::object({})));
    EXPECT_EQ(shot["isError"], JSONValue(false)) << shot.compact();
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);
}

// A page's print() opens no print dialog and holds neither the page nor the assistant.
TEST(BrowserRoundTrip, APagesPrintOpensNothingAndHoldsNothing) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    f.server.page("/print", printingPage);
    auto mcp = RoundTrip::mcpFor(f.project->path);
    auto opened = RoundTrip::answer(*mcp, toolCall(1, "browser_open", JSONValue::object({{"url", f.server.url("/print")}})));
    EXPECT_EQ(RoundTrip::text(opened), JSONValue("Printing at " + f.server.url("/print"))) << opened.compact();
    auto* browser = f.model->toolbox(*f.project).webBrowser();
    ASSERT_TRUE(browser);
    // The loop goes on asking.
    auto printed = [&] {
        std::optional<BrowserResult> result;
        browser->eval("return String(printed)", [&](BrowserResult given) { result = std::move(given); });
        runLoopUntil([&] { return result.has_value(); }, eventWait);
        return result && result->text ? std::atoi(result->text->c_str()) : -1;
    };
    EXPECT_TRUE(runLoopUntil([&] { return printed() > 20; }, eventWait));
    auto evaluated = RoundTrip::answer(*mcp, toolCall(2, "browser_eval", JSONValue::object({{"script", "return document.title + ' ' + (printed > 20)"}})));
    EXPECT_EQ(RoundTrip::text(evaluated), JSONValue("Printing true")) << evaluated.compact();
    opened = RoundTrip::answer(*mcp, toolCall(3, "browser_open", JSONValue::object({{"url", f.server.url("/")}})));
    EXPECT_EQ(RoundTrip::text(opened), JSONValue("Storefront at " + f.server.url("/"))) << opened.compact();
    EXPECT_EQ(browser->url(), f.server.url("/"));
    // No window but the app's came.
    for (auto* window : Gtk::Window::list_toplevels())
        EXPECT_EQ(std::string(G_OBJECT_TYPE_NAME(window->gobj())).find("Print"), std::string::npos)
            << G_OBJECT_TYPE_NAME(window->gobj());
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);
}

// Closing the browser, or stopping one page's dialogs, silences no later page: the next
// page's dialogs are the person's, but while an assistant's call runs.
TEST(BrowserRoundTrip, ClosingTheBrowserOrStoppingAPageSilencesNoOtherPage) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    f.server.page("/alerts", naggingAlertsPage);
    f.server.page("/nag", naggingDialogsPage);
    auto mcp = RoundTrip::mcpFor(f.project->path);
    auto opened = RoundTrip::answer(*mcp, toolCall(1, "browser_open", JSONValue::object({{"url", f.server.url("/")}})));
    EXPECT_EQ(RoundTrip::text(opened), JSONValue("Storefront at " + f.server.url("/"))) << opened.compact();
    auto closed = RoundTrip::answer(*mcp, toolCall(2, "browser_close", JSONValue::object({})));
    EXPECT_EQ(RoundTrip::text(closed), JSONValue("Closed the browser.")) << closed.compact();

    // The assistant's next page alerts: once its call is answered, the person sees the alerts.
    opened = RoundTrip::answer(*mcp, toolCall(3, "browser_open", JSONValue::object({{"url", f.server.url("/alerts")}})));
    EXPECT_TRUE(RoundTrip::textOf(opened).starts_with("Alerts at " + f.server.url("/alerts"))) << opened.compact();
    auto pane = [&] { return findWidget<BrowserPane>(f.window, [](auto&) { return true; }); };
    auto shows = [&](const std::string& start) {
        return runLoopUntil([&] {
            auto* shown = pane();
            return shown && shown->dialogView().get_mapped() && shown->dialogView().message().get_text().raw().starts_with(start);
        }, eventWait);
    };
    ASSERT_TRUE(shows("alert "));
    // The person answers two, then stops this page's dialogs with the third.
    auto& view = pane()->dialogView();
    // A click once the dialog as it is now is laid out.
    auto press = [&](Gtk::Widget& widget) {
        return nextFrame(GTK_WIDGET(view.gobj()), 2) && xdotool({"mousemove", "0", "0"}) && click(widget);
    };
    for (int answered = 0; answered < 2; ++answered) {
        auto before = view.message().get_text().raw();
        ASSERT_TRUE(press(view.acceptButton()));
        ASSERT_TRUE(runLoopUntil([&] { return view.get_mapped() && view.message().get_text().raw() != before; },
                                 eventWait));
    }
    ASSERT_TRUE(view.stopOffer().get_visible());
    ASSERT_TRUE(press(view.stopOffer()));
    ASSERT_TRUE(runLoopUntil([&] { return view.stopOffer().get_active(); }));
    ASSERT_TRUE(press(view.acceptButton()));
    auto* browser = f.model->toolbox(*f.project).webBrowser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(runLoopUntil([&] { return browser->dialogs().isStopped() && !view.get_visible(); }));

    // The assistant's next page asks: once its call is answered, the person is asked.
    opened = RoundTrip::answer(*mcp, toolCall(4, "browser_open", JSONValue::object({{"url", f.server.url("/nag")}})));
    EXPECT_TRUE(RoundTrip::textOf(opened).starts_with("Nagging at " + f.server.url("/nag"))) << opened.compact();
    EXPECT_FALSE(browser->dialogs().isStopped());
    ASSERT_TRUE(shows("confirm "));
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);
}

// The person answers the assistant's page's alerts by keys; the assistant closes the
// browser while the next alert's OK holds the keyboard: the canvas page in front takes
// it and shows its ring, even once GTK's ring from the person's last key has gone.
TEST(BrowserRoundTrip, ClosedWhileItsDialogHoldsTheKeyboardTheBrowserHandsItToTheCanvasWithItsRing) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    f.server.page("/alerts", naggingAlertsPage);
    CanvasFiles::create("Home", ProjectFolder(f.project->path));
    auto& toolbox = f.model->toolbox(*f.project);
    toolbox.open(ToolboxTab::canvas("Home"));
    // The keyboard is nowhere, so the page's dialog takes it as it shows.
    f.window.unset_focus();
    auto mcp = RoundTrip::mcpFor(f.project->path);
    auto opened = RoundTrip::answer(*mcp, toolCall(1, "browser_open", JSONValue::object({{"url", f.server.url("/alerts")}})));
    EXPECT_TRUE(RoundTrip::textOf(opened).starts_with("Alerts at ")) << opened.compact();
    auto* pane = findWidget<BrowserPane>(f.window, [](auto&) { return true; });
    ASSERT_TRUE(pane);
    auto& view = pane->dialogView();
    auto okHasKeys = [&](const std::string& message) {
        return runLoopUntil([&] {
            return view.get_mapped() && view.message().get_text().raw() == message && f.window.get_focus() == &view.acceptButton();
        });
    };
    ASSERT_TRUE(runLoopUntil([&] { return view.get_mapped() && view.message().get_text().raw().starts_with("alert "); }));
    auto first = view.message().get_text().raw();
    ASSERT_TRUE(okHasKeys(first)) << first;
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(okHasKeys("alert " + std::to_string(std::stoi(first.substr(6)) + 1)));
    // The person pauses: GTK's ring from the key goes.
    ASSERT_TRUE(runLoopUntil([&] { return !f.window.get_focus_visible(); }));
    auto* canvas = toolbox.canvasSession("Home").page();
    RingWatch ring(f.window, pageRing(canvas));

    auto closed = RoundTrip::answer(*mcp, toolCall(2, "browser_close", JSONValue::object({})));
    EXPECT_EQ(RoundTrip::text(closed), JSONValue("Closed the browser.")) << closed.compact();
    EXPECT_TRUE(runLoopUntil([&] { return f.window.get_focus() == Glib::wrap(GTK_WIDGET(canvas)); }))
        << (f.window.get_focus() ? G_OBJECT_TYPE_NAME(f.window.get_focus()->gobj()) : "nothing");
    EXPECT_TRUE(ring.waitSeen());
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);
}

// What a page's script reads of the file at `src`: its text, or "refused".
std::string readBy(const std::string& src) {
    return "const src = '" + src + "'; try { const r = await fetch(src); return r.ok ? 'read ' + (await r.text()).trim() : "
           "'refused'; } catch (e) { return 'refused'; }";
}
// The width of the picture at `src` as a page shows it; 0 when it can't be had.
std::string pictureAt(const std::string& src) {
    return "const i = new Image(); i.src = '" + src + "'; await new Promise(r => { i.onload = i.onerror = r; }); "
           "return String(i.naturalWidth);";
}

// A file page shows what it is made of and reads no file by script, through the
// assistant's tools as the person browses: an address of a file outside the project
// can't pass as one inside, a page reads neither its project's secrets nor the files
// beside it, and a page brought back by history has its own folders, not the last page's.
TEST(BrowserRoundTrip, AFilePageReadsNoFileByScript) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    auto project = std::filesystem::path(f.project->path);
    auto square = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect width='20' height='20'/></svg>";
    writeFile(project / ".env", "PROJECT-ENV-SECRET");
    writeFile(project / "report" / "chart.svg", square);
    writeFile(project / "report" / "page.html", "<!doctype html><title>Report</title><img src='chart.svg'>");
    auto downloads = f.home.path() / "Downloads";
    writeFile(downloads / "logo.svg", square);
    writeFile(downloads / "invoice.html", "<!doctype html><title>Invoice</title><img src='logo.svg'>");
    writeFile(downloads / "private.txt", "DOWNLOADS-PRIVATE-TAX-RETURN");
    auto sibling = f.home.path() / "blog" / "face.svg";
    writeFile(sibling, square);
    auto secret = f.home.path() / "secret.html";
    writeFile(secret, "<!doctype html><title>Secret</title><p>TOP-SECRET</p>");

    auto mcp = RoundTrip::mcpFor(project);
    int id = 0;
    auto call = [&](const std::string& tool, const char* key, const std::string& value) {
        return RoundTrip::answer(*mcp, toolCall(++id, tool, JSONValue::object({{key, value}})));
    };
    auto eval = [&](const std::string& script) { return RoundTrip::textOf(call("browser_eval", "script", script)); };
    auto* pane = [&]() -> BrowserPane* {
        f.model->toolbox(*f.project).open(ToolboxTab::browser());
        BrowserPane* found = nullptr;
        runLoopUntil([&] { return (found = findWidget<BrowserPane>(f.window, [](auto& p) { return p.get_mapped(); })); });
        return found;
    }();
    ASSERT_TRUE(pane);
    auto* browser = f.model->toolbox(*f.project).webBrowser();
    ASSERT_TRUE(browser);
    auto shows = [&](const std::string& address) {
        return runLoopUntil([&] { return browser->url() == address && !browser->isLoading(); }, eventWait);
    };

    // A query or fragment that climbs back into the project leaves the file outside.
    std::string climb;
    for (int i = 0; i < 40; ++i) climb += "/..";
    for (const auto& disguised : {"file:///etc/passwd?" + climb + project.string() + "/x",
                                  "file://" + secret.string() + "?" + climb + project.string() + "/x",
                                  "file://" + secret.string() + "#" + climb + project.string() + "/x"}) {
        auto opened = call("browser_open", "url", disguised);
        EXPECT_EQ(opened["isError"], JSONValue(true)) << disguised;
        EXPECT_EQ(RoundTrip::textOf(opened), LumbraTools::outsideProject) << opened.compact();
        auto read = eval("return document.body ? document.body.innerText : ''");
        EXPECT_EQ(read.find("TOP-SECRET"), std::string::npos) << read;
        EXPECT_EQ(read.find("root:"), std::string::npos) << read;
    }

    // A project page shows its picture, and reads neither the project's secret nor the
    // file beside it.
    auto report = "file://" + (project / "report" / "page.html").string();
    EXPECT_EQ(RoundTrip::text(call("browser_open", "url", report)), JSONValue("Report at " + report));
    EXPECT_EQ(eval(pictureAt("chart.svg")), "20");
    EXPECT_EQ(eval(readBy("../.env")), "refused");
    EXPECT_EQ(eval(readBy("chart.svg")), "refused");

    // The person opens a downloaded page: it is the person's, which the tools don't read.
    auto invoice = "file://" + downloads.string() + "/invoice.html";
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(pane->addressField()));
    ASSERT_TRUE(runLoopUntil([&] { return pane->isAddressFocused(); }));
    ASSERT_TRUE(pressKeys("ctrl+a") && typeText(invoice) && pressKeys("Return"));
    ASSERT_TRUE(shows(invoice));
    EXPECT_EQ(eval(pictureAt("logo.svg")), WebBrowserSession::outsidePage);
    EXPECT_EQ(eval(readBy("private.txt")), WebBrowserSession::outsidePage);

    // Back brings the project page back with the project's folders only.
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(pane->backButton()));
    ASSERT_TRUE(shows(report));
    EXPECT_EQ(eval(pictureAt((downloads / "logo.svg").string())), "0");
    EXPECT_EQ(eval(readBy((downloads / "private.txt").string())), "refused");

    // The project's folder is no page in the folder above it: the assistant is told it is
    // a folder, the person who types it reads so, and the page the page's own history
    // brings back after it reads no sibling project's files.
    auto folder = "file://" + project.string();
    EXPECT_EQ(RoundTrip::textOf(call("browser_open", "url", folder)), folder + " is a folder, not a page.");
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(pane->addressField()));
    ASSERT_TRUE(runLoopUntil([&] { return pane->isAddressFocused(); }));
    ASSERT_TRUE(pressKeys("ctrl+a") && typeText(folder) && pressKeys("Return"));
    ASSERT_TRUE(shows(folder));
    auto said = eval("return document.body.innerText");
    EXPECT_NE(said.find(project.string() + " is a folder, not a page."), std::string::npos) << said;
    EXPECT_EQ(eval("history.back(); return 1"), "1");
    ASSERT_TRUE(shows(report));
    EXPECT_EQ(eval(pictureAt(sibling.string())), "0");
    mcp->closeInput();
    EXPECT_EQ(exitStatus(*mcp), 0);
}

constexpr const char* todoItems = "return [...document.querySelectorAll('li')].map(l => l.textContent).join()";

// A project's pages as people use them, through the assistant's tools and the person's
// keys: a to-do page that keeps its items in local storage keeps them across opens, apart
// from another project's page; a project page reads no secret of the project through a
// frame or a script's error; the page the person opened from outside the
// project is no page of the assistant's, also when history brings it back.
TEST(BrowserRoundTrip, AProjectsPagesKeepTheirItemsAndThePersonsOwnPageStaysTheirs) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    auto shop = std::filesystem::path(f.project->path), blog = f.home.path() / "blog";
    for (const auto& folder : {shop, blog}) writeFile(folder / "todo" / "index.html", todoPage);
    writeFile(shop / ".env", "abc123secret");
    writeFile(shop / "notes.txt", "TEXT-SECRET");
    writeFile(shop / "peek.html", "<!doctype html><title>Peek</title><script>window.errors = []; "
                                  "addEventListener('error', e => errors.push(String(e.message)), true);</script>"
                                  "<iframe id=env src='.env'></iframe><iframe id=text src='notes.txt'></iframe>"
                                  "<script src='.env'></script>");
    auto notes = f.home.path() / "notes.html";
    writeFile(notes, "<!doctype html><title>My notes</title><p>PRIVATE-NOTES");

    MCPCalls mcp(shop.string());
    auto open = [](MCPCalls& client, const std::filesystem::path& file) {
        return MCPCalls::text(client.call("browser_open", JSONValue::object({{"url", "file://" + file.string()}})));
    };
    auto eval = [&](const std::string& script) {
        return mcp.call("browser_eval", JSONValue::object({{"script", script}}));
    };
    auto todo = "file://" + (shop / "todo" / "index.html").string();
    EXPECT_EQ(open(mcp, shop / "todo" / "index.html"), "1 items at " + todo);
    EXPECT_EQ(open(mcp, shop / "todo" / "index.html"), "2 items at " + todo);
    EXPECT_EQ(MCPCalls::text(eval(todoItems)), "item 1,item 2");
    MCPCalls other(blog.string());
    EXPECT_EQ(open(other, blog / "todo" / "index.html"), "1 items at file://" + (blog / "todo" / "index.html").string());
    EXPECT_EQ(other.end(), 0);

    auto peek = "file://" + (shop / "peek.html").string();
    EXPECT_EQ(open(mcp, shop / "peek.html"), "Peek at " + peek);
    const std::pair<const char*, std::string> reads[] = {
        {"frame", "return document.getElementById('env').contentDocument.body.innerText;"},
        {"text frame", "return document.getElementById('text').contentWindow.document.body.innerText;"},
        {"script error", "return errors.some(e => e.includes('abc123secret')) ? errors.join() : null.refused;"},
    };
    for (const auto& [how, script] : reads)
        EXPECT_EQ(MCPCalls::text(eval("try { " + script + " } catch (e) { return 'refused'; }")), "refused") << how;

    // The person types the address of a page of theirs from outside the project.
    f.model->toolbox(*f.project).open(ToolboxTab::browser());
    BrowserPane* pane = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (pane = findWidget<BrowserPane>(f.window, [](auto& p) { return p.get_mapped(); })); }));
    auto* browser = f.model->toolbox(*f.project).webBrowser();
    ASSERT_TRUE(browser);
    auto shows = [&](const std::string& address) {
        return runLoopUntil([&] { return browser->url() == address && !browser->isLoading(); }, eventWait);
    };
    auto typed = "file://" + notes.string();
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(pane->addressField()));
    ASSERT_TRUE(runLoopUntil([&] { return pane->isAddressFocused(); }));
    ASSERT_TRUE(pressKeys("ctrl+a") && typeText(typed) && pressKeys("Return"));
    ASSERT_TRUE(shows(typed));
    auto refused = [](const JSONValue& answer) {
        return MCPCalls::isError(answer) && MCPCalls::text(answer) == WebBrowserSession::outsidePage;
    };
    auto read = eval("return document.body.innerText");
    EXPECT_TRUE(refused(read)) << read.compact();
    EXPECT_TRUE(refused(mcp.call("browser_screenshot")));
    // The assistant's project page opens from there; history brings the person's page back.
    EXPECT_EQ(open(mcp, shop / "todo" / "index.html"), "3 items at " + todo);
    EXPECT_FALSE(MCPCalls::isError(mcp.call("browser_screenshot")));
    eval("history.back(); return null");
    ASSERT_TRUE(shows(typed));
    EXPECT_TRUE(refused(eval("return document.body.innerText")));
    EXPECT_TRUE(refused(mcp.call("browser_screenshot")));
    EXPECT_EQ(mcp.end(), 0);
}

// A project page that goes back at a random point of its load, opened again and again by
// one client while another takes pictures: every call is answered with the page or its
// picture, none waits out the tools' limit and none pictures the page at a size it
// doesn't have.
TEST(BrowserRoundTrip, CallsOfTwoClientsAreAnsweredWhileAPageGoesBackAsItLoads) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    auto shop = std::filesystem::path(f.project->path);
    writeFile(shop / "start.html", "<!doctype html><title>Start</title><p>Start");
    writeFile(shop / "back.html", "<!doctype html><title>Goes back</title><script>setTimeout(() => history.back(), "
                                  "Number(new URLSearchParams(location.search).get('after')));</script><p>Back");
    MCPCalls opener(shop.string()), looker(shop.string());
    auto start = "file://" + (shop / "start.html").string();
    ASSERT_EQ(MCPCalls::text(opener.call("browser_open", JSONValue::object({{"url", start}}))), "Start at " + start);

    auto seed = std::random_device{}();
    std::mt19937 generator(seed);
    constexpr int opens = 60;
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        int id;
        std::string what;
        Clock::time_point sent;
    };
    std::optional<Waiting> opening, looking;
    int opened = 0, looked = 0;
    Clock::duration longest{};
    int slow = 0;
    // The result of a waiting call, once it came.
    auto arrived = [&](MCPCalls& client, std::optional<Waiting>& waiting) -> std::optional<JSONValue> {
        auto result = waiting ? client.answered(waiting->id) : std::nullopt;
        if (!result) return std::nullopt;
        auto took = Clock::now() - waiting->sent;
        longest = std::max(longest, took);
        if (took > std::chrono::seconds(5)) ++slow;
        return result;
    };
    bool finished = runLoopUntil([&] {
        if (auto result = arrived(opener, opening)) {
            EXPECT_FALSE(MCPCalls::isError(*result)) << opening->what << " (seed " << seed << "): " << result->compact();
            EXPECT_NE(MCPCalls::text(*result).find(" at file://"), std::string::npos) << result->compact();
            opening.reset();
        }
        if (auto result = arrived(looker, looking)) {
            auto said = MCPCalls::text(*result);
            EXPECT_FALSE(MCPCalls::isError(*result)) << "a picture (seed " << seed << "): " << said;
            // The pane shows the page smaller than the size pictured when the page's own wasn't read.
            EXPECT_FALSE(said.ends_with(" at 1280\u00D7800")) << "a picture (seed " << seed << "): " << said;
            looking.reset();
        }
        if (!opening && opened < opens) {
            auto address = "file://" + (shop / "back.html").string() + "?after=" + std::to_string(generator() % 121);
            opening = Waiting{opener.send("browser_open", JSONValue::object({{"url", address}})), address, Clock::now()};
            ++opened;
        }
        if (!looking && opening) {
            looking = Waiting{looker.send("browser_screenshot"), "a picture", Clock::now()};
            ++looked;
        }
        return opened == opens && !opening && !looking;
    });
    EXPECT_TRUE(finished) << opened << " opens, " << looked << " pictures asked for";
    std::printf("%d opens and %d pictures of a page going back: the longest answer took %lld ms, %d took over 5 s\n",
                opened, looked, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()),
                slow);
    EXPECT_EQ(opener.end(), 0);
    EXPECT_EQ(looker.end(), 0);
}

// A project reached through a linked folder (the person's "code" a link to the folder
// the project was added by) is the same project by either path: the page the person types
// by the link keeps its items across a reload, and it is the assistant's to read and to
// open by that path, with the same items.
TEST(BrowserRoundTrip, AProjectReachedThroughALinkedFolderIsTheProjects) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    auto shop = std::filesystem::path(f.project->path);
    writeFile(shop / "todo" / "index.html", todoPage);
    std::filesystem::create_directory_symlink(f.home.path(), f.home.path() / "code");
    auto linked = f.home.path() / "code" / shop.filename() / "todo" / "index.html";

    // The assistant shows a web page; the person types the page's address by the link.
    MCPCalls mcp(shop.string());
    EXPECT_FALSE(MCPCalls::isError(mcp.call("browser_open", JSONValue::object({{"url", f.server.url("/")}}))));
    f.model->toolbox(*f.project).open(ToolboxTab::browser());
    BrowserPane* pane = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (pane = findWidget<BrowserPane>(f.window, [](auto& p) { return p.get_mapped(); })); }));
    auto* browser = f.model->toolbox(*f.project).webBrowser();
    ASSERT_TRUE(browser);
    auto typed = "file://" + linked.string();
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(pane->addressField()));
    ASSERT_TRUE(runLoopUntil([&] { return pane->isAddressFocused(); }));
    ASSERT_TRUE(pressKeys("ctrl+a") && typeText(typed) && pressKeys("Return"));
    ASSERT_TRUE(runLoopUntil([&] { return browser->url() == typed && browser->title() == "1 items" && !browser->isLoading(); }))
        << browser->title();
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(pane->reloadButton()));
    ASSERT_TRUE(runLoopUntil([&] { return browser->title() == "2 items" && !browser->isLoading(); })) << browser->title();

    auto read = mcp.call("browser_eval", JSONValue::object({{"script", todoItems}}));
    EXPECT_FALSE(MCPCalls::isError(read)) << read.compact();
    EXPECT_EQ(MCPCalls::text(read), "item 1,item 2");
    auto opened = mcp.call("browser_open", JSONValue::object({{"url", typed}}));
    EXPECT_EQ(MCPCalls::text(opened), "3 items at " + typed) << opened.compact();
    EXPECT_EQ(mcp.end(), 0);
}

// An address's ".." is read as the browser reads it, before the system follows any link,
// by the assistant's gate and the loader alike: out by a link to the folder beside the
// project and back, the page the address names opens, or the gate refuses it and the tab
// stays on the page it showed; the loader never refuses what the gate let through.
TEST(BrowserRoundTrip, AFileAddressOpensThePageItsDotsNameOrNone) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    auto shop = std::filesystem::path(f.project->path), beside = f.home.path() / "blog";
    writeFile(shop / "start.html", "<!doctype html><title>Start</title>");
    writeFile(shop / "index.html", "<!doctype html><title>Shop page</title>");
    writeFile(shop / "docs" / "page.html", "<!doctype html><title>Docs</title>");
    writeFile(beside / "secret.html", "<!doctype html><title>Blog secret</title>");
    std::filesystem::create_directories(beside / "a" / "b");
    std::filesystem::create_directory_symlink(beside, shop / "linkout");
    std::filesystem::create_directory_symlink(beside / "a" / "b", shop / "deep");
    auto s = "file://" + shop.string();
    auto start = s + "/start.html";

    MCPCalls mcp(shop.string());
    auto open = [&](const std::string& address) {
        return mcp.call("browser_open", JSONValue::object({{"url", address}}));
    };
    ASSERT_EQ(MCPCalls::text(open(start)), "Start at " + start);
    auto* browser = f.model->toolbox(*f.project).webBrowser();
    ASSERT_TRUE(browser);
    struct Case {
        std::string address;
        // The page's title and address once open; absent when the gate refuses it.
        std::optional<std::string> shown;
        std::string at;
    };
    const Case cases[] = {
        {s + "/linkout/../index.html", "Shop page", s + "/index.html"},
        {s + "/linkout/%2e%2e/docs/page.html", "Docs", s + "/docs/page.html"},
        {s + "/linkout/.%2E/docs/./page.html", "Docs", s + "/docs/page.html"},
        {s + "/docs/../linkout/../index.html", "Shop page", s + "/index.html"},
        {s + "/linkout/../shop/index.html", std::nullopt, ""},
        {s + "/linkout/%2E%2E/shop/index.html", std::nullopt, ""},
        {s + "/deep/../../../shop/index.html", std::nullopt, ""},
        {s + "/linkout/secret.html", std::nullopt, ""},
        {s + "/linkout/../../blog/secret.html", std::nullopt, ""},
        // An escaped slash is no separator: the system resolves its "..", past the link.
        {s + "/linkout/..%2Fshop/index.html", "Shop page", s + "/linkout/..%2Fshop/index.html"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(MCPCalls::text(open(start)), "Start at " + start);
        auto opened = open(c.address);
        if (c.shown) {
            EXPECT_FALSE(MCPCalls::isError(opened)) << c.address << ": " << opened.compact();
            EXPECT_EQ(MCPCalls::text(opened), *c.shown + " at " + c.at) << c.address;
            EXPECT_EQ(browser->url(), c.at) << c.address;
        } else {
            EXPECT_TRUE(MCPCalls::isError(opened)) << c.address << ": " << opened.compact();
            EXPECT_FALSE(MCPCalls::text(opened).starts_with("Couldn't load")) << c.address << ": " << opened.compact();
            EXPECT_EQ(browser->url(), start) << c.address;
            EXPECT_EQ(browser->title(), "Start") << c.address;
            EXPECT_FALSE(browser->isLoading()) << c.address;
        }
    }
    EXPECT_EQ(mcp.end(), 0);
}

// An address with a fragment opens at its fragment wherever the tab stood: as the tab's
// first page, after a web page, after a page from outside the project or after another
// project page, opened by the assistant or typed by the person, a project page and a page
// from outside the project alike (which the assistant's gate keeps out, the tab staying
// where it was).
TEST(BrowserRoundTrip, AnAddressWithAFragmentOpensAtItWhereverTheTabStood) {
    RoundTrip f;
    ASSERT_TRUE(f.project);
    auto page = [](const std::filesystem::path& file, const std::string& title) {
        writeFile(file, "<!doctype html><title>" + title + "</title><div style='height:3000px'></div><h2 id=sec>Part</h2>");
        return "file://" + file.string();
    };
    auto downloads = f.home.path() / "Downloads";
    auto guide = page(downloads / "guide.html", "Guide") + "#sec";
    auto before = page(downloads / "before.html", "Before");
    // The assistant's client for each project, made once.
    std::map<std::string, std::unique_ptr<MCPCalls>> clients;

    enum class Stood { nothing, web, outside, project };
    const char* stoodNames[] = {"nothing", "a web page", "a page from outside the project", "a project page"};
    enum class Who { assistant, person };
    int fresh = 0;
    for (auto stood : {Stood::nothing, Stood::web, Stood::outside, Stood::project}) {
        for (auto who : {Who::assistant, Who::person}) {
            for (bool inProject : {true, false}) {
                auto what = std::string(who == Who::assistant ? "the assistant opens " : "the person types ") +
                            (inProject ? "a project page" : "a page from outside the project") + " after " +
                            stoodNames[static_cast<int>(stood)];
                // Nothing shown yet: a new project's tab.
                auto project = *f.project;
                if (stood == Stood::nothing) {
                    auto folder = f.home.path() / ("fresh-" + std::to_string(++fresh));
                    std::filesystem::create_directories(folder);
                    RepoCheck::initialize(folder);
                    f.model->addProject(folder);
                    auto added = f.model->selectedProject();
                    ASSERT_TRUE(added && added->id != f.project->id) << what;
                    project = *added;
                } else {
                    f.model->selectProject(project);
                }
                auto folder = std::filesystem::path(project.path);
                auto index = page(folder / "index.html", "Index") + "#sec";
                auto other = page(folder / "other.html", "Other");
                auto& toolbox = f.model->toolbox(project);
                toolbox.open(ToolboxTab::browser());
                auto* browser = toolbox.webBrowser();
                ASSERT_TRUE(browser) << what;
                BrowserPane* pane = nullptr;
                // The pane the window shows for this project's page.
                ASSERT_TRUE(runLoopUntil([&] {
                    return (pane = findWidget<BrowserPane>(f.window, [&](auto& p) {
                                return p.get_mapped() && gtk_widget_is_ancestor(GTK_WIDGET(browser->page()), GTK_WIDGET(p.gobj()));
                            }));
                })) << what;
                auto shows = [&](const std::string& address) {
                    return runLoopUntil([&] { return browser->url() == address && !browser->isLoading(); }, eventWait);
                };
                std::optional<std::string> stoodAt;
                if (stood == Stood::web) stoodAt = f.server.url("/");
                if (stood == Stood::outside) stoodAt = before;
                if (stood == Stood::project) stoodAt = other;
                if (stoodAt) {
                    browser->go(*stoodAt);
                    ASSERT_TRUE(shows(*stoodAt)) << what;
                }
                ASSERT_EQ(browser->url(), stoodAt) << what;

                auto target = inProject ? index : guide;
                if (who == Who::assistant) {
                    auto& client = clients[project.path];
                    if (!client) client = std::make_unique<MCPCalls>(project.path);
                    auto opened = client->call("browser_open", JSONValue::object({{"url", target}}));
                    if (!inProject) {
                        EXPECT_EQ(MCPCalls::text(opened), LumbraTools::outsideProject) << what;
                        EXPECT_EQ(browser->url(), stoodAt) << what;
                        continue;
                    }
                    EXPECT_EQ(MCPCalls::text(opened), "Index at " + target) << what;
                } else {
                    // A pane just brought forward is clicked once it is laid out.
                    ASSERT_TRUE(nextFrame(GTK_WIDGET(pane->gobj()), 2)) << what;
                    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}) && click(pane->addressField())) << what;
                    ASSERT_TRUE(runLoopUntil([&] { return pane->isAddressFocused(); })) << what;
                    ASSERT_TRUE(pressKeys("ctrl+a") && typeText(target) && pressKeys("Return")) << what;
                }
                EXPECT_TRUE(shows(target)) << what << ": at " << browser->url().value_or("-");
                const char* title = inProject ? "Index" : "Guide";
                EXPECT_TRUE(runLoopUntil([&] { return browser->title() == title; }, eventWait))
                    << what << ": titled \"" << browser->title() << "\"";
                EXPECT_EQ(evaluate(browser->page(), "location.hash"), "\"#sec\"") << what;
            }
        }
    }
    for (auto& [path, client] : clients) EXPECT_EQ(client->end(), 0) << path;
}

}  // namespace
}  // namespace lumbra::test
