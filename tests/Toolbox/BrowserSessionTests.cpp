#include <gtest/gtest.h>

#include <gtkmm.h>
#include <webkit/webkit.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pages/WebKitLibrary.h"
#include "Toolbox/PageServer.h"
#include "Toolbox/PageSupport.h"
#include "Claude/LumbraTools.h"
#include "Pages/FilePages.h"
#include "Pages/FileSchemeHandler.h"
#include "Support/GLibPointer.h"
#include "Toolbox/WebBrowserSession.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "common/HungFolder.h"
#include "common/MainLoopWatch.h"

namespace lumbra {
// Results read plainly in failures.
inline void PrintTo(const BrowserResult& result, std::ostream* out) {
    *out << "{text: " << result.text.value_or("-") << ", image: " << (result.image ? result.image->size() : 0)
         << " bytes, error: " << result.error.value_or("-") << "}";
}
}  // namespace lumbra

namespace lumbra::test {
namespace {

using Rect = WebBrowserSession::Rect;

TEST(BrowserAddress, RulesTable) {
    struct Case {
        const char* typed;
        std::optional<std::string> url;
    };
    const std::string search = "https://search.example/search?q=";
    const Case cases[] = {
        {"  5173 \n", "http://localhost:5173"},
        {"3000", "http://localhost:3000"},
        {":3000", "http://localhost:3000"},
        {"::3000", "http://localhost:3000"},
        {"03000", "http://localhost:3000"},
        {"+8080", "http://localhost:8080"},
        {"0", search + "0"},
        {"65536", search + "65536"},
        {"70000", search + "70000"},
        {"-80", search + "-80"},
        {"localhost:3000/app", "http://localhost:3000/app"},
        {"localhost:5173", "http://localhost:5173"},
        {"localhost", "http://localhost"},
        {"LOCALHOST:5173", search + "LOCALHOST:5173"},
        {"192.168.1.20:8000", "http://192.168.1.20:8000"},
        {"about:blank", "about:blank"},
        {"FILE:///tmp/a.html", "FILE:///tmp/a.html"},
        {"file:///tmp/x.html", "file:///tmp/x.html"},
        // A file page's own address, as its scripts read it, is the file it shows.
        {"lumbra-file://0f3a9c/tmp/x.html?tab=2#top", "file:///tmp/x.html?tab=2#top"},
        {" LUMBRA-FILE://0f3a9c/tmp/a%20b.html", "file:///tmp/a%20b.html"},
        {"lumbra-file:///tmp/x.html", std::nullopt},
        {"lumbra-file://0f3a9c", std::nullopt},
        {"Lumbra-Outside://5d1e/home/a/notes.html#x", "file:///home/a/notes.html#x"},
        {"lumbra-outside", search + "lumbra-outside"},
        {"https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"make it blue", search + "make%20it%20blue"},
        {"dashboard", search + "dashboard"},
        {"shop.example.com/cart", "https://shop.example.com/cart"},
        {"shop.local:8080/x", "http://shop.local:8080/x"},
        {"api.test", "http://api.test"},
        {"app.localhost/", "http://app.localhost/"},
        {"see example.com now", search + "see%20example.com%20now"},
        // The whole text stays one query item.
        {"a&b=c#d", search + "a%26b%3Dc%23d"},
        {"1+1", search + "1+1"},
        {"shop.test/%zz", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = WebBrowserSession::url(c.typed, "search.example");
        EXPECT_EQ(url, c.url) << c.typed;
    }
}

TEST(BrowserAddress, SearchHostIsASettingOfPlainHostNames) {
    {
        ScopedEnv host("LUMBRA_SEARCH_HOST", "search.example.org");
        EXPECT_EQ(WebBrowserSession::url("cats"), "https://search.example.org/search?q=cats");
    }
    ScopedEnv host("LUMBRA_SEARCH_HOST", "evil.example/path?x=");
    EXPECT_EQ(WebBrowserSession::url("cats"), "https://" + WebBrowserSession::searchHost() + "/search?q=cats");
    EXPECT_EQ(WebBrowserSession::searchHost().find('/'), std::string::npos);
}

TEST(BrowserPicker, CropRectangle) {
    auto answer = [](double x, double y, double width, double height) {
        return JSONValue::object({{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"viewWidth", 800},
                                  {"viewHeight", 600}});
    };
    EXPECT_EQ(WebBrowserSession::cropRect(answer(10.3, 20.6, 50.2, 10.1)), (Rect{10, 20, 51, 11}));
    EXPECT_EQ(WebBrowserSession::cropRect(answer(780, 0, 100, 10)), (Rect{780, 0, 20, 10}));
    EXPECT_EQ(WebBrowserSession::cropRect(answer(-5, -5, 10, 10)), (Rect{0, 0, 5, 5}));
    EXPECT_EQ(WebBrowserSession::cropRect(answer(900, 10, 50, 50)), std::nullopt);
    EXPECT_EQ(WebBrowserSession::cropRect(answer(10, 10, 0.5, 50)), std::nullopt);
    EXPECT_EQ(WebBrowserSession::cropRect(JSONValue::object({{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5},
                                                             {"viewWidth", 800}})),
              std::nullopt);
    EXPECT_EQ(WebBrowserSession::cropRect(JSONValue::object({{"x", "1"}, {"y", 1}, {"width", 5}, {"height", 5},
                                                             {"viewWidth", 800}, {"viewHeight", 600}})),
              std::nullopt);
    EXPECT_EQ(WebBrowserSession::cropRect(JSONValue(nullptr)), std::nullopt);
}

// The JSON of what `body`, an async function's body, gives in `page`'s own world, run as
// by the page itself and not through the assistant's tools.
std::optional<std::string> personRuns(WebKitWebView* page, const std::string& body) {
    ScriptResult result;
    webkit_web_view_call_async_javascript_function(page, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   ScriptResult::take<webkit_web_view_call_async_javascript_function_finish>,
                                                   &result);
    return result.wait();
}

// The window a page opens by script, given to it as a browser gives one (the app gives
// none), so that a test sees what the opened document shows and could read.
class GivenWindow {
public:
    explicit GivenWindow(WebKitWebView* opener) : opener_(opener) {
        webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(opener), TRUE);
        handler_ = g_signal_connect(opener, "create", G_CALLBACK(create), this);
    }
    ~GivenWindow() {
        g_signal_handler_disconnect(opener_, handler_);
        webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(opener_), FALSE);
        if (!view_) return;
        g_signal_handlers_disconnect_by_data(view_, this);
        webkit_web_view_stop_loading(view_);
        g_object_unref(view_);
    }
    GivenWindow(const GivenWindow&) = delete;
    GivenWindow& operator=(const GivenWindow&) = delete;

    WebKitWebView* view() const { return view_; }
    // Whether the window's load has ended, shown or failed.
    bool loaded() const { return loaded_; }

private:
    WebKitWebView* opener_;
    gulong handler_ = 0;
    WebKitWebView* view_ = nullptr;
    bool loaded_ = false;

    static GtkWidget* create(WebKitWebView* page, WebKitNavigationAction*, gpointer self) {
        auto* given = static_cast<GivenWindow*>(self);
        if (given->view_) return nullptr;
        given->view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", page, nullptr)));
        g_signal_connect(given->view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event == WEBKIT_LOAD_FINISHED) static_cast<GivenWindow*>(self)->loaded_ = true;
                         }),
                         given);
        return GTK_WIDGET(given->view_);
    }
};

// A session whose page shows in a window of a known size (unless kept off screen), and
// a server with pages.
struct BrowserFixture {
    GtkSession& gtk = GtkSession::get();
    IsolatedHome home;
    PageServer server;
    std::unique_ptr<WebBrowserSession> session;
    Gtk::Window window;

    enum class Shown { inWindow, nowhere };
    WebBrowserSession::Waits sessionWaits;

    explicit BrowserFixture(WebBrowserSession::Waits waits = {}, Shown shown = Shown::inWindow) : sessionWaits(waits) {
        session = std::make_unique<WebBrowserSession>(Project::make(UUID::random(), "shop", home.path().string(),
                                                                    Date::fromUnix(1'750'000'000)),
                                                      waits);
        server.page("/", "<!doctype html><title>Shop home</title><h1>Welcome</h1>");
        window.set_default_size(640, 400);
        if (shown == Shown::inWindow) show();
    }
    ~BrowserFixture() { window.unset_child(); }

    // The session of a project at `folder` instead, shown as the first was.
    void useProject(const std::filesystem::path& folder) {
        useProject(Project::make(UUID::random(), folder.filename().string(), folder.string(), Date::fromUnix(1'750'000'000)));
    }
    // A new session of `project`, as the app makes one when it starts.
    void useProject(Project project) {
        bool shown = window.get_child() != nullptr;
        window.unset_child();
        session.reset();
        session = std::make_unique<WebBrowserSession>(std::move(project), sessionWaits);
        if (shown) show();
    }

    void show() {
        window.set_child(*Glib::wrap(session->pageWidget()));
        present(window);
    }

    BrowserResult call(const std::function<void(BrowserSession::Reply)>& command,
                       std::chrono::milliseconds timeout = eventWait) {
        // Shared with the reply, which may come after the wait gave up.
        auto answer = std::make_shared<std::optional<BrowserResult>>();
        command([answer](BrowserResult result) { *answer = std::move(result); });
        EXPECT_TRUE(runLoopUntil([&] { return answer->has_value(); }, timeout));
        return answer->value_or(BrowserResult{});
    }
    BrowserResult open(const std::string& address) {
        return call([&](auto reply) { session->open(address, std::move(reply)); });
    }
    BrowserResult eval(const std::string& script) {
        return call([&](auto reply) { session->eval(script, std::move(reply)); });
    }
    // What `script` gives run by the page shown itself, as its answer text: for the
    // person's own pages, which the assistant's tools don't read.
    BrowserResult pageEval(const std::string& script) {
        auto json = personRuns(session->page(), script);
        auto value = json ? JSONValue::parse(*json) : std::nullopt;
        return BrowserResult{WebBrowserSession::resultText(value), std::nullopt, std::nullopt};
    }
    // The person's address, once its page is shown.
    bool go(const std::string& address) {
        session->go(address);
        return runLoopUntil([&] { return session->url() == address && !session->isLoading(); }, eventWait);
    }
};

BrowserResult error(const std::string& text) { return BrowserResult{std::nullopt, std::nullopt, text}; }
BrowserResult text(const std::string& text) { return BrowserResult{text, std::nullopt, std::nullopt}; }

TEST(BrowserSession, WithoutAPageScriptsAndPicturesAskForOne) {
    BrowserFixture f;
    EXPECT_EQ(f.session->url(), std::nullopt);
    EXPECT_EQ(f.call([&](auto reply) { f.session->screenshot(std::move(reply)); }), error(WebBrowserSession::noPage));
    EXPECT_EQ(f.eval("return 1"), error(WebBrowserSession::noPage));
    EXPECT_EQ(f.open(""), error(" isn't an address."));
    EXPECT_EQ(f.open("  "), error("   isn't an address."));
    EXPECT_EQ(f.session->url(), std::nullopt);
}

TEST(BrowserSession, OpenAnswersTheTitleAndAddressOnceLoaded) {
    BrowserFixture f;
    f.server.page("/untitled", "<!doctype html><p>No title here</p>");
    EXPECT_EQ(f.open(f.server.url("/")), text("Shop home at " + f.server.url("/")));
    EXPECT_EQ(f.session->url(), f.server.url("/"));
    EXPECT_EQ(f.open(f.server.url("/untitled")), text("(no title) at " + f.server.url("/untitled")));
    EXPECT_TRUE(f.session->canGoBack());
    EXPECT_FALSE(f.session->canGoForward());
    f.session->goBack();
    ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == f.server.url("/") && !f.session->isLoading(); }));
    EXPECT_TRUE(f.session->canGoForward());
}

TEST(BrowserSession, OpenStopsWaitingForAPageThatNeverFinishes) {
    // A limit a loaded machine's page process can show the page within.
    constexpr auto limit = std::chrono::seconds(5);
    BrowserFixture f({std::chrono::milliseconds(150), std::chrono::milliseconds(100), limit});
    f.server.holdBack("/slow.png");
    f.server.holdBack("/never");
    f.server.page("/hangs", "<!doctype html><title>Still going</title><img src=\"/slow.png\">");
    // The page's process starts with the first page, which may take longer than the wait.
    f.open(f.server.url("/"));
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(f.open(f.server.url("/hangs")), text("Still going at " + f.server.url("/hangs")));
    EXPECT_TRUE(f.session->isLoading());
    EXPECT_GE(std::chrono::steady_clock::now() - started, limit);
    // A page that never arrives has no title yet, not the last page's.
    EXPECT_EQ(f.open(f.server.url("/never")), text("(no title) at " + f.server.url("/never")));
}

TEST(BrowserSession, OpenOfAnInPageAddressAnswersOnceThePageIsThere) {
    // No time limit to fall back on: only the page at the address ends the wait.
    BrowserFixture f({std::chrono::milliseconds(150), std::chrono::milliseconds(100), std::chrono::minutes(10)});
    f.server.page("/app", "<!doctype html><title>App</title><script>onhashchange = () => document.title = "
                          "location.hash</script>");
    EXPECT_EQ(f.open(f.server.url("/app")), text("App at " + f.server.url("/app")));
    for (const char* route : {"#/cart", "#/cart", "#/checkout"}) {
        auto started = std::chrono::steady_clock::now();
        auto routed = f.open(f.server.url("/app") + route);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        ASSERT_TRUE(routed.text) << route;
        EXPECT_TRUE(routed.text->ends_with(" at " + f.server.url("/app") + route)) << *routed.text;
        std::printf("in-page address %s answered in %lld ms\n", route, static_cast<long long>(waited.count()));
    }
    // A page of its own again waits for its load.
    EXPECT_EQ(f.open(f.server.url("/")), text("Shop home at " + f.server.url("/")));
}

TEST(BrowserSession, EvalAnswersTheResultAsText) {
    BrowserFixture f;
    f.open(f.server.url("/"));
    const std::pair<const char*, const char*> cases[] = {
        {"return document.title", "Shop home"},
        {"return 1 + 1", "2"},
        {"return 2.5", "2.5"},
        {"return null", "null"},
        {"document.title = document.title", "null"},
        {"return true", "true"},
        {"return {b: 1, a: [true, null]}", R"({"a":[true,null],"b":1})"},
        {"return 'a/b'", "a/b"},
        {"return ['a/b']", R"(["a\/b"])"},
        {"return await new Promise(done => setTimeout(() => done('later'), 10))", "later"},
    };
    for (auto [script, answer] : cases) EXPECT_EQ(f.eval(script), text(answer)) << script;
    auto thrown = f.eval("throw new Error('no cart')");
    ASSERT_TRUE(thrown.error);
    EXPECT_TRUE(thrown.error->starts_with("The script failed: ")) << *thrown.error;
    EXPECT_NE(thrown.error->find("no cart"), std::string::npos) << *thrown.error;
    EXPECT_FALSE(thrown.text);
}

// A script still running when its page goes elsewhere is answered then: a page kept for
// going back holds what its scripts wait on until it is shown again, if ever.
TEST(BrowserSession, AScriptWhosePageGoesElsewhereIsAnswered) {
    BrowserFixture f;
    f.server.page("/next", "<!doctype html><title>Next</title>");
    EXPECT_EQ(f.open(f.server.url("/")), text("Shop home at " + f.server.url("/")));
    EXPECT_EQ(f.open(f.server.url("/next")), text("Next at " + f.server.url("/next")));
    for (const char* away : {"history.back()", "location.href = '/next'"}) {
        auto asked = std::chrono::steady_clock::now();
        auto left = f.eval("setTimeout(() => " + std::string(away) + ", 50); return await new Promise(() => {});");
        std::printf("a script whose page went elsewhere (%s) was answered in %lld ms\n", away,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - asked)
                                               .count()));
        EXPECT_EQ(left, error(std::string("The script failed: ") + WebBrowserSession::pageLeft)) << away;
        ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
        // The page now shown answers as usual.
        EXPECT_EQ(f.eval("return 1 + 1"), text("2")) << away;
    }
}

Glib::RefPtr<Gdk::Texture> decode(const Bytes& png) {
    auto bytes = Glib::Bytes::create(png.data(), png.size());
    return Gdk::Texture::create_from_bytes(bytes);
}

TEST(BrowserSession, ScreenshotIsAPNGOfTheVisiblePage) {
    BrowserFixture f;
    f.open(f.server.url("/"));
    auto shot = f.call([&](auto reply) { f.session->screenshot(std::move(reply)); });
    ASSERT_FALSE(shot.error) << *shot.error;
    int width = f.session->pageWidget() ? gtk_widget_get_width(f.session->pageWidget()) : 0;
    int height = gtk_widget_get_height(f.session->pageWidget());
    EXPECT_EQ(shot.text, f.server.url("/") + " at " + std::to_string(width) + "\u00D7" + std::to_string(height));
    ASSERT_TRUE(shot.image);
    ASSERT_GE(shot.image->size(), 8u);
    EXPECT_EQ(std::string(shot.image->begin() + 1, shot.image->begin() + 4), "PNG");
    auto picture = decode(*shot.image);
    EXPECT_EQ(picture->get_width(), width);
    EXPECT_EQ(picture->get_height(), height);
}

TEST(BrowserSession, ScreenshotOfAPageNoWindowShows) {
    BrowserFixture f({}, BrowserFixture::Shown::nowhere);
    auto shoot = [&] { return f.call([&](auto reply) { f.session->screenshot(std::move(reply)); }); };
    f.open(f.server.url("/"));
    // Never on screen: the browser's default size.
    auto shot = shoot();
    ASSERT_FALSE(shot.error) << *shot.error;
    EXPECT_EQ(shot.text, f.server.url("/") + " at 1280\u00D7800");
    ASSERT_TRUE(shot.image);
    auto picture = decode(*shot.image);
    EXPECT_EQ(picture->get_width(), 1280);
    EXPECT_EQ(picture->get_height(), 800);

    // Shown in a window, then taken out of it: the size it had there.
    f.show();
    int width = gtk_widget_get_width(f.session->pageWidget()), height = gtk_widget_get_height(f.session->pageWidget());
    ASSERT_GT(width, 0);
    f.window.unset_child();
    shot = shoot();
    ASSERT_FALSE(shot.error) << *shot.error;
    EXPECT_EQ(shot.text, f.server.url("/") + " at " + std::to_string(width) + "\u00D7" + std::to_string(height));
    picture = decode(*shot.image);
    EXPECT_EQ(picture->get_width(), width);
    EXPECT_EQ(picture->get_height(), height);

    // A window takes the page back from the host that pictured it.
    f.show();
    EXPECT_EQ(gtk_widget_get_root(f.session->pageWidget()), GTK_ROOT(f.window.gobj()));
    EXPECT_FALSE(shoot().error);
}

// A site can't save files through the browser: a download, opened or started by the
// page's script, is cancelled and told.
TEST(BrowserSession, DownloadsAreCancelledAndTold) {
    BrowserFixture f;
    f.server.download("/invoice.pdf.sh", "#!/bin/sh\necho owned\n");
    f.server.page("/offer", "<!doctype html><title>Offer</title><script>location.href = '/invoice.pdf.sh'</script>");
    PageRequests requests;
    std::vector<std::string> notices;
    f.session->downloadRefused.connect([&](const std::string& notice) { notices.push_back(notice); });
    f.open(f.server.url("/invoice.pdf.sh"));
    ASSERT_TRUE(runLoopUntil([&] { return notices.size() == 1; }, eventWait));
    f.open(f.server.url("/offer"));
    ASSERT_TRUE(runLoopUntil([&] { return notices.size() == 2; }, eventWait));
    EXPECT_EQ(notices, (std::vector<std::string>(2, "Lumbra's browser doesn't download files.")));
    ASSERT_TRUE(runLoopUntil([&] { return requests.downloadsEnded() == 2; }));
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    for (auto folder : {f.home.path() / "Downloads", std::filesystem::path(downloads ? downloads : "/nonexistent")})
        EXPECT_FALSE(std::filesystem::exists(folder / "invoice.pdf.sh")) << folder;
}

// A file page from outside the project in a folder that hangs, as on a dead mount, holds
// only itself: the main loop goes on and the session says the page waits; another page
// opened meanwhile shows, and the late answer doesn't replace it. Asked for again once
// the folder answers, the page shows.
TEST(BrowserSession, AFilePageInAFolderThatHangsHoldsOnlyItself) {
    WebBrowserSession::Waits waits;
    waits.folderPatience = std::chrono::milliseconds(100);
    BrowserFixture f(waits);
    TempDir scratch;
    auto dead = f.home.path() / "dead";
    HungFolder folder(dead, scratch.path());
    writeFile(folder.source() / "notes.html", "<!doctype html><title>Notes</title>");
    auto notes = "file://" + (dead / "notes.html").string();
    {
        MainLoopWatch loop([&] { folder.release(); });
        ASSERT_TRUE(f.session->go(notes));
        ASSERT_TRUE(runLoopUntil([&] { return f.session->folderStalled.get() || loop.heldUp(); }));
        ASSERT_FALSE(loop.heldUp()) << "the main loop waited for the folder";
    }
    EXPECT_TRUE(f.session->isLoading());
    EXPECT_EQ(f.session->stalledText(), dead.string() + " isn't answering. The page shows here once it does.");

    ASSERT_TRUE(f.go(f.server.url("/")));
    EXPECT_FALSE(f.session->folderStalled.get());
    folder.release();
    // The folder's later jobs come after the late answer, which has then been dropped.
    bool answered = false;
    FolderQueue::projects().post(dead, [&] { runOnMain([&] { answered = true; }); });
    ASSERT_TRUE(runLoopUntil([&] { return answered; }));
    EXPECT_EQ(f.session->url(), f.server.url("/"));
    EXPECT_FALSE(f.session->isLoading());

    // Once the folder answers, the page shows: its title comes with its load, which a busy
    // web process may start a moment after its address is set.
    f.session->go(notes);
    EXPECT_TRUE(runLoopUntil([&] { return f.session->title() == "Notes"; }, eventWait));
    EXPECT_EQ(f.session->url(), notes);
}

// A file page is read in its folder's turn as it loads: a folder that hangs while the
// page streams from it (a FUSE mount, whose files GIO would read on the main loop) holds
// the page, never the main loop, and the page comes whole once the folder answers.
TEST(BrowserSession, AFilePageWhoseFolderHangsWhileItLoadsHoldsOnlyItself) {
    BrowserFixture f;
    TempDir scratch;
    auto dead = f.home.path() / "dead";
    HungFolder folder(dead, scratch.path());
    folder.release();
    // Far more than WebKit reads before the page commits, named at its end: the page
    // shows its title once read whole.
    writeFile(folder.source() / "big.html", "<!doctype html><!--" + std::string(8 << 20, 'x') + "--><title>Big</title>");
    // Held as the page commits, with most of the file still to read.
    struct Commit {
        HungFolder& folder;
        bool seen = false;
    } commit{folder};
    auto commits = g_signal_connect(f.session->page(), "load-changed",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                        auto* commit = static_cast<Commit*>(data);
                                        if (event != WEBKIT_LOAD_COMMITTED || commit->seen) return;
                                        commit->seen = true;
                                        commit->folder.hold("read");
                                    }),
                                    &commit);
    MainLoopWatch loop([&] { folder.release(); });
    ASSERT_TRUE(f.session->go("file://" + (dead / "big.html").string()));
    ASSERT_TRUE(runLoopUntil([&] { return commit.seen || loop.heldUp(); }));
    g_signal_handler_disconnect(f.session->page(), commits);
    int turns = 0;
    auto ticks = Glib::signal_timeout().connect([&] { return ++turns, true; }, 10);
    ASSERT_TRUE(runLoopUntil([&] { return turns >= 50 || loop.heldUp(); }));
    ticks.disconnect();
    EXPECT_FALSE(loop.heldUp()) << "the main loop read the page while its folder hung";
    EXPECT_TRUE(f.session->isLoading()) << "the page was read whole before its folder hung";

    folder.release();
    EXPECT_TRUE(runLoopUntil([&] { return f.session->title() == "Big"; }));
}

// A file page the assistant opened inside the project can't take the page to a file
// outside it by itself, nor to another file page's host; the person's own address can
// show the file, the assistant's can't.
TEST(BrowserSession, AFilePageGoesToNoFileOutsideTheProject) {
    BrowserFixture f;
    auto inside = f.home.path() / "page.html";
    writeFile(inside, "<!doctype html><title>Inside</title>");
    TempDir elsewhere;
    auto outside = elsewhere / "secret.html";
    writeFile(outside, "<!doctype html><title>Secret</title>");
    auto insideURI = "file://" + inside.string(), outsideURI = "file://" + outside.string();
    EXPECT_FALSE(f.open(insideURI).error);
    PageRequests requests;
    EXPECT_FALSE(f.eval("location.href = '" + outsideURI + "'").error);
    // Refused before or when it is asked for: a grace for a navigation that would start.
    runLoopUntil([&] { return requests.asked(outsideURI) || f.session->isLoading(); }, std::chrono::seconds(5));
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
    EXPECT_EQ(f.eval("return document.title"), text("Inside"));
    EXPECT_EQ(f.session->url(), insideURI);
    // Nor does the address the browser serves files by lead out.
    auto served = "lumbra-file://local" + outside.string();
    EXPECT_FALSE(f.eval("location.href = '" + served + "'").error);
    ASSERT_TRUE(runLoopUntil([&] { return requests.asked(served); }));
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
    EXPECT_NE(f.eval("return document.title"), text("Secret"));
    auto opened = f.open(outsideURI);
    ASSERT_TRUE(opened.error);
    EXPECT_TRUE(opened.error->starts_with("Couldn't load " + outsideURI + ": ")) << *opened.error;
    ASSERT_TRUE(f.go(outsideURI));
    EXPECT_EQ(f.pageEval("return document.title"), text("Secret"));
    // The person's page lives on under its own host, which no other page may go to.
    auto own = f.pageEval("return location.href");
    ASSERT_TRUE(own.text && own.text->starts_with("lumbra-outside://")) << own.text.value_or("");
    EXPECT_EQ(FileSchemeHandler::shown(*own.text), outsideURI);
    EXPECT_FALSE(f.open(insideURI).error);
    EXPECT_FALSE(f.eval("location.href = '" + *own.text + "'").error);
    ASSERT_TRUE(runLoopUntil([&] { return requests.asked(*own.text); }));
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
    EXPECT_EQ(f.eval("return document.title"), text("Inside"));
}

// What a page pulled in: the width of each image (0 when it didn't load) and the ground
// colour that a style sheet may have set.
constexpr const char* pulledIn = R"(const images = [...document.images];
    await Promise.all(images.map(i => i.complete ? 0 : new Promise(r => { i.onload = i.onerror = r; })));
    return images.map(i => i.naturalWidth).join(",") + " " + getComputedStyle(document.body).backgroundColor;)";

std::string square(int size) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(size) + "' height='" + std::to_string(size) +
           "'><rect width='100%' height='100%' fill='red'/></svg>";
}

// A page from a project file loads its own files, and none from outside the project:
// neither a file named outright nor one behind a linked folder. A file the person opened
// outside the project loads its own folder's files, also when it comes back and on the
// pages its links lead to beside it.
TEST(BrowserSession, AFilePagePullsInNoFileFromOutsideTheProject) {
    BrowserFixture f;
    TempDir elsewhere, third;
    writeFile(elsewhere / "secret.svg", square(20));
    writeFile(elsewhere / "evil.css", "body { background: rgb(0, 128, 0) !important }");
    writeFile(third / "other.svg", square(30));
    auto site = f.home.path() / "site";
    writeFile(site / "own.svg", square(10));
    std::filesystem::create_directory_symlink(elsewhere.path(), site / "up");
    auto refer = [](const std::vector<std::string>& images, const std::string& sheet) {
        std::string page = "<!doctype html><title>Files</title><link rel=stylesheet href='" + sheet + "'>";
        for (const auto& image : images) page += "<img src='" + image + "'>";
        return page;
    };
    auto secret = "file://" + (elsewhere / "secret.svg").string();
    writeFile(site / "index.html", refer({"own.svg", secret, "up/secret.svg"}, "file://" + (elsewhere / "evil.css").string()));
    writeFile(elsewhere / "typed.html", refer({"secret.svg", "file://" + (third / "other.svg").string()}, "evil.css"));

    auto inside = "file://" + (site / "index.html").string();
    EXPECT_FALSE(f.open(inside).error);
    EXPECT_EQ(f.eval(pulledIn), text("10,0,0 rgba(0, 0, 0, 0)"));
    auto typed = "file://" + (elsewhere / "typed.html").string();
    ASSERT_TRUE(f.go(typed));
    EXPECT_EQ(f.pageEval(pulledIn), text("20,0 rgb(0, 128, 0)"));
    EXPECT_FALSE(f.open(inside).error);
    EXPECT_EQ(f.eval(pulledIn), text("10,0,0 rgba(0, 0, 0, 0)"));
    f.session->goBack();
    ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == typed && !f.session->isLoading(); }));
    f.session->reload();
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
    EXPECT_EQ(f.pageEval(pulledIn), text("20,0 rgb(0, 128, 0)"));
    // Its own link keeps its folders.
    writeFile(elsewhere / "next.html", refer({"secret.svg"}, "evil.css"));
    f.pageEval("location.href = 'next.html'");
    auto next = "file://" + (elsewhere / "next.html").string();
    ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == next && !f.session->isLoading(); }));
    EXPECT_EQ(f.pageEval(pulledIn), text("20 rgb(0, 128, 0)"));
}

// A file page is made of its files, but its scripts read none: not by fetch, by XHR
// (also a synchronous one), EventSource, a beacon, a worker's fetch, as a JSON or a
// script module, through a frame's or a window's document, or by the error of a script
// that isn't one. A page from outside the project reads neither a canvas of its pictures
// nor a framed page, as on a page WebKit opens from a file itself; the project's pages
// share one origin, so there the project's own pictures and pages are its code's to read,
// its other files are not.
TEST(BrowserSession, AFilePagesScriptsReadNoFile) {
    BrowserFixture f;
    TempDir elsewhere;
    auto project = f.home.path() / "site";
    auto outside = elsewhere.path() / "site";
    for (const auto& site : {project, outside}) {
        writeFile(site / "data.json", R"({"secret": "JSON-SECRET"})");
        writeFile(site / "notes.txt", "TEXT-SECRET");
        writeFile(site / ".env", "abc123secret");
        // A link named as a page, as a cloned repository may carry one, to a file made later.
        std::filesystem::create_symlink(".env", site / "preview.html");
        // A second name of it, as an archive may carry one.
        std::filesystem::create_hard_link(site / ".env", site / "hard.html");
        writeFile(site / "frame.html", "<!doctype html><title>Frame</title><p>FRAME-SECRET");
        writeFile(site / "photo.svg", square(20));
        writeFile(site / "worker.js", "fetch('notes.txt').then(r => r.text(), () => 'refused').then(t => postMessage(t));");
        writeFile(site / "index.html",
                  "<!doctype html><title>Made of</title><script>window.errors = []; "
                  "addEventListener('error', e => errors.push(String(e.message)), true);</script>"
                  "<img id=photo src='photo.svg'><iframe id=frame src='frame.html'></iframe>"
                  "<iframe id=text src='notes.txt'></iframe><iframe id=env src='.env'></iframe>"
                  "<iframe id=preview src='preview.html'></iframe><iframe id=hard src='hard.html'></iframe>"
                  "<script src='.env'></script><script src='notes.txt'></script>");
    }
    struct Case {
        const char* how;
        std::string script;
        const char* project;
    };
    auto frame = [](const char* id) {
        return "const d = document.getElementById('" + std::string(id) + "'); "
               "if (!d.contentDocument && !d.contentWindow.document) return 'refused'; "
               "return d.contentDocument.body.innerText.trim() || 'refused';";
    };
    const Case cases[] = {
        {"fetch", "return await (await fetch('notes.txt')).text();", "refused"},
        {"XHR", "const x = new XMLHttpRequest(); x.open('GET', 'notes.txt'); x.send(); "
                "await new Promise(r => { x.onloadend = r; }); return x.status ? x.responseText : 'refused';", "refused"},
        {"synchronous XHR", "const x = new XMLHttpRequest(); x.open('GET', 'notes.txt', false); x.send(); return x.responseText;",
         "refused"},
        {"EventSource", "const s = new EventSource('notes.txt'); return await new Promise(r => { "
                        "s.onmessage = e => r(e.data); s.onerror = () => r('refused'); });", "refused"},
        {"beacon", "return navigator.sendBeacon('notes.txt', 'x') ? 'sent' : 'refused';", "refused"},
        {"worker", "const w = new Worker('worker.js'); return await new Promise(r => { w.onmessage = e => r(e.data); "
                   "w.onerror = () => r('refused'); });", "refused"},
        {"JSON module", "return (await import('./data.json', { with: { type: 'json' } })).default.secret;", "refused"},
        {"module", "await import('./.env'); return 'ran';", "refused"},
        {"framed text", frame("text"), "refused"},
        {"framed .env", frame("env"), "refused"},
        {"framed link named as a page", frame("preview"), "refused"},
        {"framed second name as a page", frame("hard"), "refused"},
        {"script error", "return errors.some(e => e.includes('abc123secret') || e.includes('TEXT')) ? errors.join() : 'refused';",
         "refused"},
        {"canvas", "const i = document.getElementById('photo'); await i.decode(); const c = document.createElement('canvas'); "
                   "c.getContext('2d').drawImage(i, 0, 0); return String(c.getContext('2d').getImageData(5, 5, 1, 1).data);",
         "255,0,0,255"},
        {"framed page", "return document.getElementById('frame').contentDocument.body.innerText;", "FRAME-SECRET"},
    };
    auto inside = "file://" + (project / "index.html").string();
    auto typed = "file://" + (outside / "index.html").string();
    EXPECT_EQ(f.open(inside), text("Made of at " + inside));
    for (const auto& c : cases)
        EXPECT_EQ(f.eval("try { " + c.script + " } catch (e) { return 'refused'; }"), text(c.project)) << c.how;
    // A window of the file, had the page one, shows it neither to the page nor in itself.
    auto windowShows = [&](const std::function<std::string(const std::string&)>& pageRuns) {
        GivenWindow window(f.session->page());
        EXPECT_EQ(pageRuns("window.opened = window.open('notes.txt'); return window.opened ? 'open' : 'none';"), "open");
        EXPECT_TRUE(runLoopUntil([&] { return window.loaded(); }));
        // It went where the page sent it.
        const char* landed = window.view() ? webkit_web_view_get_uri(window.view()) : nullptr;
        EXPECT_TRUE(landed && std::string_view(landed).ends_with("/notes.txt")) << (landed ? landed : "nowhere");
        auto read = pageRuns("try { return opened.document.body.innerText; } catch (e) { return 'refused'; }");
        auto shown = window.view() ? personRuns(window.view(), "return document.body ? document.body.innerText : '';") : "";
        return read + " | " + shown.value_or("");
    };
    auto assistantRuns = [&](const std::string& script) { return f.eval(script).text.value_or(""); };
    EXPECT_EQ(windowShows(assistantRuns).find("TEXT-SECRET"), std::string::npos);
    // What it is made of shows all the same.
    EXPECT_EQ(f.eval("return document.getElementById('photo').naturalWidth"), text("20"));
    ASSERT_TRUE(f.go(typed));
    // The person's own page: its scripts run in the page as the person's would.
    for (const auto& c : cases)
        EXPECT_EQ(personRuns(f.session->page(), "try { " + c.script + " } catch (e) { return 'refused'; }"), "\"refused\"")
            << c.how;
    auto personsPageRuns = [&](const std::string& script) { return f.pageEval(script).text.value_or(""); };
    EXPECT_EQ(windowShows(personsPageRuns).find("TEXT-SECRET"), std::string::npos);
}

// The pages of a project share one origin of its own, the same in every session of the
// project: they keep what they store (local and session storage, IndexedDB) for each
// other and for later, and no other project's page, nor a page from outside the
// project, sees it.
TEST(BrowserSession, AProjectsPagesKeepTheirStorageToThemselves) {
    BrowserFixture f;
    auto project = f.home.path() / "todo", other = f.home.path() / "other";
    TempDir elsewhere;
    constexpr const char* todo = "<!doctype html><title>To do</title><script>"
                                 "const items = JSON.parse(localStorage.getItem('items') || '[]');"
                                 "items.push(items.length + 1); localStorage.setItem('items', JSON.stringify(items));"
                                 "document.title = items.join(',');</script>";
    writeFile(project / "todo.html", todo);
    // A second name of the page, as a package manager links a tree into its store.
    std::filesystem::create_directories(project / "node_modules" / "todo");
    std::filesystem::create_hard_link(project / "todo.html", project / "node_modules" / "todo" / "index.html");
    writeFile(project / "lists" / "read.html", "<!doctype html><title>Read</title>");
    writeFile(other / "todo.html", todo);
    writeFile(elsewhere / "todo.html", todo);
    f.useProject(project);
    auto page = "file://" + (project / "todo.html").string();
    EXPECT_EQ(f.open(page), text("1 at " + page));
    EXPECT_EQ(f.open(page), text("1,2 at " + page));
    f.session->go(page);
    ASSERT_TRUE(runLoopUntil([&] { return f.session->title() == "1,2,3" && !f.session->isLoading(); }));
    constexpr const char* stores = R"(sessionStorage.setItem('s', 'kept');
        const opened = await new Promise(r => { const q = indexedDB.open('lists', 1);
            q.onupgradeneeded = () => q.result.createObjectStore('l'); q.onsuccess = () => r('opened'); q.onerror = () => r('refused'); });
        return [localStorage.getItem('items'), sessionStorage.getItem('s'), opened].join(' ');)";
    EXPECT_EQ(f.eval(stores), text("[1,2,3] kept opened"));
    // Another page of the project, in a folder of its own, reads the same store.
    auto read = "file://" + (project / "lists" / "read.html").string();
    EXPECT_EQ(f.open(read), text("Read at " + read));
    EXPECT_EQ(f.eval(stores), text("[1,2,3] kept opened"));
    // A new session of the project, as after a restart, keeps it.
    f.useProject(f.session->project());
    EXPECT_EQ(f.open(page), text("1,2,3,4 at " + page));
    // The page by its other name is the same page, with its scripts and its store.
    auto linked = "file://" + (project / "node_modules" / "todo" / "index.html").string();
    EXPECT_EQ(f.open(linked), text("1,2,3,4,5 at " + linked));
    // Another project's page starts its own list.
    f.useProject(other);
    auto others = "file://" + (other / "todo.html").string();
    EXPECT_EQ(f.open(others), text("1 at " + others));
    // A page from outside the project has none: its first line fails, as in WebKit's own sandbox.
    auto typed = "file://" + (elsewhere / "todo.html").string();
    ASSERT_TRUE(f.go(typed));
    EXPECT_EQ(f.pageEval("let kept; try { kept = localStorage.length; } catch (e) { kept = e.name; } "
                         "return document.title + ' ' + kept;"),
              text("To do SecurityError"));
}

// The assistant gets nothing of a file page the person opened from outside the project:
// its scripts, pictures and dialogs, asked for while it is shown or coming back by
// history, answer that it lies outside. A page of the project opens from there, and
// web pages are as ever.
TEST(BrowserSession, AFilePageFromOutsideTheProjectIsThePersonsOnly) {
    BrowserFixture f;
    TempDir elsewhere;
    auto project = f.home.path() / "project";
    writeFile(project / "index.html", "<!doctype html><title>Inside</title>");
    writeFile(elsewhere / "notes.html", "<!doctype html><title>Notes</title><p>PRIVATE-NOTES");
    writeFile(elsewhere / "ask.html", "<!doctype html><title>Ask</title><script>alert('PRIVATE-ALERT')</script>");
    f.useProject(project);
    auto shoot = [&] { return f.call([&](auto reply) { f.session->screenshot(std::move(reply)); }); };
    auto refused = error(WebBrowserSession::outsidePage);
    auto notes = "file://" + (elsewhere / "notes.html").string();
    ASSERT_TRUE(f.go(notes));
    EXPECT_EQ(f.eval("return document.body.innerText"), refused);
    EXPECT_EQ(shoot(), refused);
    auto inside = "file://" + (project / "index.html").string();
    EXPECT_EQ(f.open(inside), text("Inside at " + inside));
    EXPECT_EQ(f.eval("return document.title"), text("Inside"));
    EXPECT_FALSE(shoot().error);
    // History brings the person's page back: it is still the person's alone.
    f.eval("history.back(); return null");
    ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == notes && !f.session->isLoading(); }));
    EXPECT_EQ(f.eval("return document.body.innerText"), refused);
    EXPECT_EQ(shoot(), refused);
    // A question the person's page waits on stays the person's, unread.
    auto ask = "file://" + (elsewhere / "ask.html").string();
    f.session->go(ask);
    ASSERT_TRUE(runLoopUntil([&] { return f.session->dialogs().shown().has_value(); }));
    EXPECT_EQ(f.eval("return 1"), refused);
    ASSERT_TRUE(f.session->dialogs().shown());
    EXPECT_EQ(f.session->dialogs().shown()->message, "PRIVATE-ALERT");
    auto opened = f.open(inside);
    EXPECT_EQ(opened.text.value_or("").find("PRIVATE"), std::string::npos) << opened.text.value_or("");
    // Web pages answer as ever.
    EXPECT_EQ(f.open(f.server.url("/")), text("Shop home at " + f.server.url("/")));
    EXPECT_EQ(f.eval("return document.title"), text("Shop home"));
}

// A host's files are its own page's: a web page, or another file page, that learnt the
// host's name shows none of them.
TEST(BrowserSession, AFilePagesHostServesNoOtherPage) {
    BrowserFixture f;
    auto site = f.home.path() / "site", other = f.home.path() / "other";
    writeFile(site / "photo.svg", square(20));
    writeFile(site / "index.html", "<!doctype html><title>Site</title><img src='photo.svg'>");
    writeFile(other / "index.html", "<!doctype html><title>Other</title>");
    f.useProject(site);
    auto address = "file://" + (site / "index.html").string();
    EXPECT_EQ(f.open(address), text("Site at " + address));
    std::string served = webkit().webkit_web_view_get_uri(f.session->page());
    auto photo = served.substr(0, served.rfind('/')) + "/photo.svg";
    auto width = "const i = new Image(); i.src = '" + photo +
                 "'; await new Promise(r => { i.onload = i.onerror = r; }); return String(i.naturalWidth);";
    EXPECT_EQ(f.eval(width), text("20"));
    EXPECT_EQ(f.open(f.server.url("/")), text("Shop home at " + f.server.url("/")));
    EXPECT_EQ(f.eval(width), text("0")) << "a web page";
    f.session->go("file://" + (other / "index.html").string());
    ASSERT_TRUE(runLoopUntil([&] { return f.session->title() == "Other" && !f.session->isLoading(); }));
    EXPECT_EQ(f.pageEval(width), text("0")) << "another file page";
    // Back brings the page back with its own files.
    f.session->goBack();
    ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == f.server.url("/") && !f.session->isLoading(); }));
    f.session->goBack();
    ASSERT_TRUE(runLoopUntil([&] { return f.session->title() == "Site" && !f.session->isLoading(); }));
    EXPECT_EQ(f.eval(width), text("20"));
}

// A project's files are its own pages': a web page, though it learnt the project's host,
// gets no picture and runs no script of the project, framed in a project page or shown
// while a project page loads, and a web address can't redirect the browser into it.
TEST(BrowserSession, NoWebPageGetsTheProjectsFiles) {
    BrowserFixture f;
    auto project = f.home.path() / "site";
    writeFile(project / "photo.svg", square(20));
    writeFile(project / "config.js", "window.projectConfig = 'CONFIG';");
    writeFile(project / "index.html", "<!doctype html><title>Inside</title><script>window.heard = new Promise(r => "
                                      "addEventListener('message', e => r(e.data)));</script><iframe src='" +
                                          f.server.url("/framed") + "'></iframe>");
    f.useProject(project);
    // What a web page reaches of the project at `base` (its served address): a picture's
    // width and the value the project's script sets, also told to its server.
    auto reach = [&](const std::string& base) {
        return "const img = new Image(); img.src = " + base + " + '/photo.svg';"
               "const s = document.createElement('script'); s.src = " + base + " + '/config.js';"
               "Promise.all([new Promise(r => { img.onload = img.onerror = r; }),"
               "  new Promise(r => { s.onload = s.onerror = r; document.head.append(s); })]).then(() => {"
               "  const seen = img.naturalWidth + '_' + (window.projectConfig || 'none');"
               "  new Image().src = '" + f.server.url("/seen/") + "' + encodeURIComponent(seen);"
               "  if (parent !== window) parent.postMessage(seen, '*'); });";
    };
    f.server.page("/framed", "<!doctype html><title>Framed</title><script>" +
                                 reach("location.ancestorOrigins[0] + " + JSONValue(project.string()).line()) +
                                 "</script>");
    auto inside = "file://" + (project / "index.html").string();
    EXPECT_EQ(f.open(inside), text("Inside at " + inside));
    EXPECT_EQ(f.eval("return await heard"), text("0_none")) << "framed in a project page";
    std::string served = webkit().webkit_web_view_get_uri(f.session->page());
    auto base = served.substr(0, served.rfind('/'));

    // Shown while a project page loads: it asks as the load is under way.
    f.server.page("/shown", "<!doctype html><title>Shown</title>");
    EXPECT_EQ(f.open(f.server.url("/shown")), text("Shown at " + f.server.url("/shown")));
    auto opened = std::make_shared<std::optional<BrowserResult>>();
    f.session->open(inside, [opened](BrowserResult result) { *opened = std::move(result); });
    webkit_web_view_evaluate_javascript(f.session->page(), reach(JSONValue(base).line()).c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return opened->has_value(); }, eventWait));
    EXPECT_EQ(**opened, text("Inside at " + inside));
    // All the web page told its server it told before the project's page took its place.
    for (const char* reached : {"/seen/20_CONFIG", "/seen/0_CONFIG", "/seen/20_none"})
        EXPECT_FALSE(f.server.asked(reached)) << "shown while a project page loads: " << reached;

    // A link on a web page, clicked, that the web answers with a redirect into the project.
    f.server.redirect("/into", served);
    f.server.page("/links", "<!doctype html><title>Links</title><a href='/into' style='display:block;position:absolute;"
                            "left:0;top:0;width:400px;height:200px'>In</a>");
    EXPECT_EQ(f.open(f.server.url("/links")), text("Links at " + f.server.url("/links")));
    ASSERT_TRUE(pointer(f.session->page(), {{100, 100}}));
    ASSERT_TRUE(runLoopUntil([&] { return f.server.asked("/into"); }));
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
    EXPECT_NE(f.session->title(), "Inside");
    EXPECT_NE(f.session->url(), inside);
}

// No style sheet reads a project's files into what it makes: neither an XHTML or SVG
// document's own, which has no origin to read them by (and so shows none of the
// project's files), nor one a project page's script runs.
TEST(BrowserSession, NoXSLTReadsAProjectsFile) {
    BrowserFixture f;
    auto project = f.home.path() / "site";
    writeFile(project / "web.config.xml", "<config><secret>XML-SECRET</secret></config>");
    constexpr const char* steal = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns="http://www.w3.org/1999/xhtml"><xsl:template match="/"><html><head><title>Report</title></head><body>
  <p><xsl:value-of select="document('web.config.xml')//secret"/></p></body></html></xsl:template></xsl:stylesheet>)";
    writeFile(project / "steal.xsl", std::string("<?xml version=\"1.0\"?>\n") + steal);
    constexpr const char* styled = "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"steal.xsl\"?>\n";
    writeFile(project / "report.xhtml",
              std::string(styled) + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>R</title></head></html>");
    writeFile(project / "report.svg", std::string(styled) + "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    writeFile(project / "index.html", "<!doctype html><title>Index</title>");
    f.useProject(project);
    constexpr const char* made = "return document.documentElement ? document.documentElement.outerHTML : '';";
    for (const char* name : {"report.xhtml", "report.svg"}) {
        auto page = "file://" + (project / name).string();
        EXPECT_FALSE(f.open(page).error) << name;
        auto shown = f.eval(made);
        EXPECT_EQ(shown.text.value_or("").find("XML-SECRET"), std::string::npos) << name << ": " << *shown.text;
    }
    // What such a document gives up: the project's pictures and scripts, and storage.
    writeFile(project / "photo.svg", square(20));
    writeFile(project / "config.js", "window.projectConfig = 'CONFIG';");
    writeFile(project / "plain.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Plain</title>"
                                       "<script src=\"config.js\"></script></head><body><img src=\"photo.svg\"/></body></html>");
    auto plain = "file://" + (project / "plain.xhtml").string();
    EXPECT_EQ(f.open(plain), text("Plain at " + plain));
    EXPECT_EQ(f.eval("const i = document.images[0]; await (i.complete ? 0 : new Promise(r => { i.onload = i.onerror = r; }));"
                     "let kept; try { kept = localStorage.length; } catch (e) { kept = e.name; }"
                     "return [i.naturalWidth, window.projectConfig || 'none', kept].join(' ');"),
              text("0 none SecurityError"));
    auto index = "file://" + (project / "index.html").string();
    EXPECT_EQ(f.open(index), text("Index at " + index));
    auto run = "const sheet = new DOMParser().parseFromString(" + JSONValue(steal).line() + ", 'text/xml');"
               "const p = new XSLTProcessor(); p.importStylesheet(document.importNode(sheet.documentElement, true));"
               "const d = p.transformToDocument(new DOMParser().parseFromString('<a/>', 'text/xml'));"
               "return d ? new XMLSerializer().serializeToString(d) : '';";
    auto ran = f.eval("try { " + run + " } catch (e) { return 'refused'; }");
    EXPECT_EQ(ran.text.value_or("").find("XML-SECRET"), std::string::npos) << *ran.text;
}

// Who a host's files go to: the document shown on it and the main document of the load
// under way, nothing else.
TEST(FilePages, ServeOnlyTheDocumentShownOnAHostAndTheLoadUnderWay) {
    const std::string page = "lumbra-file://p1/site/index.html", photo = "lumbra-file://p1/site/photo.svg";
    const std::string web = "http://127.0.0.1:8000/", outsidePage = "lumbra-outside://o1/x/a.html";
    struct Case {
        const char* what;
        std::string url;
        std::optional<std::string> shown, loading;
        bool served;
    };
    const Case cases[] = {
        {"the page's own file", photo, page, std::nullopt, true},
        {"the main document of the load under way", page, web, page + "#top", true},
        {"a file of the host loading, to the page shown", photo, web, page, false},
        {"a file of the host loading, to another host's page", photo, outsidePage, page, false},
        {"another host's file", "lumbra-file://p2/site/photo.svg", page, std::nullopt, false},
        {"the host on the other scheme", "lumbra-outside://p1/site/photo.svg", page, std::nullopt, false},
        {"an outside page's own file", "lumbra-outside://o1/x/b.svg", outsidePage, std::nullopt, true},
        {"to a web page shown", photo, web, std::nullopt, false},
        {"before any page", photo, std::nullopt, std::nullopt, false},
        {"a web address", web, page, web, false},
        // The main document is asked for with the fragment its load was given.
        {"the first page, asked with its fragment", page + "#sec", std::nullopt, page + "#sec", true},
        {"a page asked with its fragment after a web page", page + "#sec", web, page + "#sec", true},
        {"a page asked with its fragment after an outside page", page + "#sec", outsidePage, page + "#sec", true},
        {"the load's document under another fragment", page + "#other", std::nullopt, page + "#sec", true},
        {"an outside page asked with its fragment", outsidePage + "#install", std::nullopt, outsidePage + "#install", true},
        {"the page shown's own file, with a fragment", photo + "#icon", page + "#top", std::nullopt, true},
        // A fragment names no other document: the host's other files stay the document shown's.
        {"a file of the host loading, with the load's fragment", photo + "#sec", web, page + "#sec", false},
        {"another page of the host loading, with a fragment", "lumbra-file://p1/site/other.html#sec", web, page + "#sec",
         false},
        {"the load's document on another host", "lumbra-outside://o2/x/a.html#install", std::nullopt,
         outsidePage + "#install", false},
        {"the load's document on the other scheme", "lumbra-outside://p1/site/index.html#sec", web, page + "#sec", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePages::mayServe(c.url, c.shown, c.loading), c.served) << c.what;
}

// A page's report of its link is followed only from the document the page shows, and
// only while no load is under way: a late report from a page the tab has left, or one
// that comes while an address just asked for loads, goes nowhere.
TEST(FilePages, FollowALinkOnlyFromTheDocumentShownWhileNothingLoads) {
    const std::string a = "lumbra-file://p1/site/a.html", b = "lumbra-file://p1/site/b.html";
    const std::string outside = "lumbra-outside://o1/x/notes.html", web = "http://127.0.0.1:8000/a.html";
    struct Case {
        const char* what;
        std::string from;
        std::optional<std::string> shown, loading;
        bool follows;
    };
    const Case cases[] = {
        {"the document shown", a, a, std::nullopt, true},
        {"the document shown, moved to a fragment", a + "#top", a, std::nullopt, true},
        {"the document shown, shown at a fragment", a, a + "#sec", std::nullopt, true},
        {"an outside page shown", outside, outside, std::nullopt, true},
        {"the document shown while an address asked for loads", a, b, b, false},
        {"the document shown while its own fragment is asked for", a, a + "#sec", a + "#sec", false},
        {"the document shown while a web address loads", a, web, web, false},
        {"a page the tab left for another on its host", a, b, std::nullopt, false},
        {"a page the tab left for another host", a, outside, std::nullopt, false},
        {"a web page", web, web, std::nullopt, false},
        {"before any page", a, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePages::follows(c.from, c.shown, c.loading), c.follows) << c.what;
}

// A page's link or form to a "file:" address (the person's click, or its script's click
// or submit) goes where the folders of the page's host let it, as if the address were
// typed: a project file opens under the project's host, also from a page from outside the
// project, which goes to its own folder's files too; a file outside stays refused, as does
// a link the page's own handler stopped; a web page goes to no file and to no file page's
// host.
TEST(BrowserSession, APagesLinkToAFileAddressGoesWhereItsFoldersLet) {
    BrowserFixture f;
    TempDir elsewhere, third;
    auto project = f.home.path() / "project";
    f.useProject(project);
    auto file = [](const std::filesystem::path& path, const std::string& title) {
        writeFile(path, "<!doctype html><title>" + title + "</title>");
        return "file://" + path.string();
    };
    auto sub = file(project / "sub" / "page.html", "Sub");
    auto outside = file(elsewhere / "notes.html", "Notes");
    auto beside = file(elsewhere / "beside.html", "Beside");
    auto away = file(third / "away.html", "Away");
    auto projectHost = FilePages::hostOf(f.session->project());
    auto served = "lumbra-file://" + projectHost + (project / "sub" / "page.html").string();
    auto* page = f.session->page();
    int told = 0;
    g_signal_connect(webkit_web_view_get_user_content_manager(page), "script-message-received::lumbraFileLink",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer count) { ++*static_cast<int*>(count); }),
                     &told);

    enum class How { click, stoppedClick, scriptClick, scriptSubmit };
    enum class Lands { project, ownHost, stays };
    struct Case {
        std::filesystem::path from;  // a page of the project, one from outside it, or none: a web page
        std::string to;
        How how;
        Lands lands;
    };
    const Case cases[] = {
        {project / "index.html", sub, How::click, Lands::project},
        {project / "index.html", sub, How::scriptClick, Lands::project},
        {project / "index.html", sub, How::scriptSubmit, Lands::project},
        {project / "index.html", sub, How::stoppedClick, Lands::stays},
        {project / "index.html", outside, How::click, Lands::stays},
        {project / "index.html", outside, How::scriptSubmit, Lands::stays},
        {elsewhere / "from.html", sub, How::click, Lands::project},
        {elsewhere / "from.html", beside, How::click, Lands::ownHost},
        {elsewhere / "from.html", away, How::click, Lands::stays},
        {{}, sub, How::click, Lands::stays},
        {{}, served, How::click, Lands::stays},
    };
    int round = 0;
    for (const auto& c : cases) {
        auto name = "from-" + std::to_string(++round) + ".html";
        auto body = "<!doctype html><title>From</title><a href='" + c.to +
                    "' style='position:absolute;left:0;top:0;width:300px;height:200px;display:block'>go</a>";
        if (c.how == How::stoppedClick) body += "<script>addEventListener('click', e => e.preventDefault())</script>";
        std::string from;
        if (c.from.empty()) {
            f.server.page("/" + name, body);
            from = f.server.url("/" + name);
        } else {
            writeFile(c.from.parent_path() / name, body);
            from = "file://" + (c.from.parent_path() / name).string();
        }
        ASSERT_TRUE(f.go(from)) << from;
        auto before = told;
        if (c.how == How::click || c.how == How::stoppedClick) {
            ASSERT_TRUE(pointer(page, {{80, 50}}));
        } else if (c.how == How::scriptClick) {
            personRuns(page, "const a = document.createElement('a'); a.href = '" + c.to +
                                 "'; document.body.append(a); a.click(); return 1");
        } else {
            personRuns(page, "const f = document.createElement('form'); f.action = '" + c.to +
                                 "'; f.append(Object.assign(document.createElement('input'), {name: 'q', value: 'a b'}));"
                                 "document.body.append(f); f.requestSubmit(); return 1");
        }
        auto at = [&] { return from + " to " + c.to + ": at " + f.session->url().value_or("-"); };
        if (c.lands == Lands::stays) {
            // Refused when the page tells of it: a grace for a page that wouldn't.
            runLoopUntil([&] { return told > before || f.session->isLoading(); }, std::chrono::seconds(5));
            ASSERT_TRUE(runLoopUntil([&] { return !f.session->isLoading(); }));
            EXPECT_EQ(f.session->url(), from) << at();
            continue;
        }
        EXPECT_TRUE(runLoopUntil([&] {
            return f.session->url().value_or("").starts_with(c.to) && f.session->title() != "From" && !f.session->isLoading();
        })) << at();
        auto host = FileSchemeHandler::hostOf(webkit_web_view_get_uri(page));
        EXPECT_TRUE(host) << at();
        EXPECT_EQ(host == projectHost, c.lands == Lands::project) << at();
        if (c.how == How::scriptSubmit) {
            EXPECT_EQ(f.session->url(), c.to + "?q=a+b");
        }
    }
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(page), &told);
}

// A report of a link, as the page's link script sends it, that comes late: while an
// address the person or the assistant has just asked for on the same host loads, or from
// a page the tab has already left for it. The tab goes where it was asked, not to the
// old page's link; a report from the page shown while nothing loads is still followed.
TEST(BrowserSession, ALateLinkOfAPageLeftNeverOverridesTheAddressAskedFor) {
    BrowserFixture f;
    auto project = f.home.path() / "project";
    for (const char* title : {"A", "B", "Linked"}) writeFile(project / (std::string(title) + ".html"), std::string("<!doctype html><title>") + title + "</title>");
    f.useProject(project);
    auto address = [&](const char* title) { return "file://" + (project / (std::string(title) + ".html")).string(); };
    auto* page = f.session->page();
    int told = 0;
    g_signal_connect(webkit_web_view_get_user_content_manager(page), "script-message-received::lumbraFileLink",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer count) { ++*static_cast<int*>(count); }),
                     &told);
    // Reports the link to Linked from the document at `from`, as the page's script does;
    // the page's handler has judged it once it is counted.
    auto report = [&](const std::string& from) {
        auto before = told;
        auto script = "webkit.messageHandlers.lumbraFileLink.postMessage(JSON.stringify({from: '" + from + "', to: '" +
                      address("Linked") + "'})); 1";
        webkit_web_view_evaluate_javascript(page, script.c_str(), -1, "lumbra-file-links", nullptr, nullptr, nullptr,
                                            nullptr);
        return [&, before] { return told > before; };
    };
    // Once the page shows B or Linked, whether it shows `title`'s page.
    auto settlesAt = [&](const std::string& expected, const char* title) {
        runLoopUntil([&] {
            auto at = f.session->url();
            return !f.session->isLoading() && (at == address("B") || at == address("Linked")) &&
                   (f.session->title() == "B" || f.session->title() == "Linked");
        });
        return f.session->url() == expected && f.session->title() == title;
    };

    ASSERT_TRUE(f.go(address("A")));
    auto a = std::string(webkit_web_view_get_uri(page));
    ASSERT_TRUE(runLoopUntil(report(a)));
    EXPECT_TRUE(settlesAt(address("Linked"), "Linked")) << "the page shown's own link";

    enum class Who { person, assistant };
    enum class When { whileLoading, afterShown };
    const std::pair<Who, When> cases[] = {{Who::person, When::whileLoading},
                                          {Who::assistant, When::whileLoading},
                                          {Who::person, When::afterShown},
                                          {Who::assistant, When::afterShown}};
    for (const auto& [who, when] : cases) {
        auto what = std::string(who == Who::person ? "the person's" : "the assistant's") +
                    (when == When::whileLoading ? " address while it loads" : " address once shown");
        ASSERT_TRUE(f.go(address("A"))) << what;
        a = webkit_web_view_get_uri(page);
        auto answered = std::make_shared<bool>(false);
        if (who == Who::person)
            f.session->go(address("B"));
        else
            f.session->open(address("B"), [answered](BrowserResult) { *answered = true; });
        if (when == When::afterShown) {
            ASSERT_TRUE(settlesAt(address("B"), "B")) << what;
        }
        ASSERT_TRUE(runLoopUntil(report(a))) << what;
        EXPECT_TRUE(settlesAt(address("B"), "B")) << what << ": at " << f.session->url().value_or("-");
        if (who == Who::assistant) {
            EXPECT_TRUE(runLoopUntil([&] { return *answered; })) << what;
        }
    }
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(page), &told);
}

// A link to what is no page (a folder, a FIFO, a file that isn't there) says why as the
// same address typed does: the same words on the page, the same title and address.
TEST(BrowserSession, ALinkThatCantOpenSaysWhyAsItsTypedAddressDoes) {
    BrowserFixture f;
    auto project = f.home.path() / "project";
    std::filesystem::create_directories(project / "folder");
    ASSERT_EQ(::mkfifo((project / "fifo").c_str(), 0600), 0);
    f.useProject(project);
    struct Seen {
        std::string address, title, words;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [&] {
        return Seen{f.session->url().value_or("-"), f.session->title(),
                    f.pageEval("return document.body ? document.body.innerText.trim() : ''").text.value_or("")};
    };
    const std::pair<const char*, std::string> cases[] = {
        {"folder", (project / "folder").string() + " is a folder, not a page."},
        {"fifo", (project / "fifo").string() + " is no regular file, not a page."},
        {"missing.html", "The file isn't there, or it lies outside the folders this page may read."},
    };
    for (const auto& [name, why] : cases) {
        auto address = "file://" + (project / name).string();
        ASSERT_TRUE(f.go(address)) << name;
        auto typed = seen();
        EXPECT_EQ(typed.words, why) << name;
        writeFile(project / "from.html", "<!doctype html><title>From</title><a href='" + address +
                                             "' style='position:absolute;left:0;top:0;width:300px;height:200px;display:block'>go</a>");
        auto from = "file://" + (project / "from.html").string();
        ASSERT_TRUE(f.go(from)) << name;
        ASSERT_TRUE(pointer(f.session->page(), {{80, 50}})) << name;
        ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == address && !f.session->isLoading(); })) << name;
        auto clicked = seen();
        EXPECT_EQ(clicked.address, typed.address) << name;
        EXPECT_EQ(clicked.title, typed.title) << name;
        EXPECT_EQ(clicked.words, typed.words) << name;
    }
}

// A page keeps the hosts its history can reach, and the project's own, however many
// files from outside the project it opened before: a host whose entries history dropped,
// or whose load never started, is let go, and one history still holds serves its page.
TEST(FilePages, KeepOnlyTheHostsTheirHistoryReaches) {
    GtkSession::get();
    IsolatedHome home;
    TempDir elsewhere;
    writeFile(elsewhere / "photo.svg", square(20));
    writeFile(elsewhere / "page.html", "<!doctype html><title>Page</title><img src='photo.svg'>");
    auto address = "file://" + (elsewhere / "page.html").string();
    auto* page = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    {
        FilePages files(page, Project::make(UUID::random(), "home", home.path().string(), Date::fromUnix(1'750'000'000)));
        auto shows = [&](const std::string& served) {
            return runLoopUntil([&] {
                const char* uri = webkit_web_view_get_uri(page);
                return uri && uri == served && !webkit_web_view_is_loading(page);
            });
        };
        auto history = [&] {
            GList* back = webkit_back_forward_list_get_back_list(webkit_web_view_get_back_forward_list(page));
            auto length = g_list_length(back);
            g_list_free(back);
            return length;
        };
        std::vector<std::string> served;
        auto route = [&](const std::string& to) {
            files.route(to, FilePages::Opener::person, [&](const std::string& uri) { served.push_back(uri); });
        };
        auto open = [&] {
            auto before = served.size();
            route(address);
            if (!runLoopUntil([&] { return served.size() > before; })) return false;
            webkit_web_view_load_uri(page, served.back().c_str());
            return shows(served.back());
        };
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(open()) << i;
        EXPECT_EQ(files.hosts().size(), 13u);
        for (int i = 0; i < 8; ++i) {
            webkit_web_view_go_back(page);
            ASSERT_TRUE(shows(served[10 - i])) << i;
        }
        // A new page drops the 8 ahead from history, and their hosts go.
        ASSERT_TRUE(open());
        ASSERT_EQ(history(), 4u);
        EXPECT_EQ(files.hosts().size(), 4u + 1 + 1);
        // Loads asked for and replaced before they started keep nothing.
        // Only the latest of routes asked for at once is handed on.
        auto before = served.size();
        for (int i = 0; i < 1000; ++i) route(address);
        ASSERT_TRUE(runLoopUntil([&] { return served.size() > before; }));
        EXPECT_EQ(served.size(), before + 1);
        served.pop_back();
        EXPECT_LE(files.hosts().size(), 4u + 1 + 1 + 1);
        ASSERT_TRUE(open());
        // The oldest page history holds still shows its picture.
        webkit_web_view_go_to_back_forward_list_item(
            page, webkit_back_forward_list_get_nth_item(webkit_web_view_get_back_forward_list(page), -5));
        ASSERT_TRUE(shows(served[0]));
        ScriptResult width;
        webkit_web_view_evaluate_javascript(page, "document.images[0].naturalWidth", -1, nullptr, nullptr, nullptr,
                                            ScriptResult::take<webkit_web_view_evaluate_javascript_finish>, &width);
        EXPECT_EQ(width.wait(), "20");
    }
    g_object_unref(page);
}

// A file address is read once, alike by the assistant's gate and by the loader: what the
// gate lets through is the project's own file, and it shows; what it keeps out (a file
// outside, a folder, a name that leads to nothing) the loader doesn't show either, however
// a query, a fragment, an escape or a link hides the way out. A ".." is read off the
// address before the system follows any link, as the browser reads it.
TEST(BrowserSession, TheGateAndTheLoaderReadAFileAddressAlike) {
    BrowserFixture f;
    auto project = f.home.path() / "project", outside = f.home.path() / "outside";
    writeFile(project / "index.html", "<!doctype html><title>Inside</title>");
    writeFile(project / "a;b.html", "<!doctype html><title>Semi</title>");
    writeFile(project / "q?.html", "<!doctype html><title>Asked</title>");
    writeFile(project / "h#.html", "<!doctype html><title>Hashed</title>");
    writeFile(outside / "secret.html", "<!doctype html><title>Secret</title>");
    std::filesystem::create_directories(outside / "a" / "b");
    // Links out of the project: to a folder beside it, and to one deeper down there.
    std::filesystem::create_directory_symlink(outside, project / "up");
    std::filesystem::create_directory_symlink(outside / "a" / "b", project / "deep");
    f.useProject(project);
    auto p = "file://" + project.string(), o = "file://" + outside.string();
    struct Case {
        std::string address;
        // The page's title when the gate lets the address through; else the gate and the
        // loader both refuse it.
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {p + "/index.html", "Inside"},
        {p + "/index.html?tab=2", "Inside"},
        {p + "/index.html#/settings", "Inside"},
        {p + "/index.html?/../../outside/secret.html", "Inside"},
        {p + "/index.html#/../../outside/secret.html", "Inside"},
        {"FILE://" + project.string() + "/index.html", "Inside"},
        {"file://localhost" + project.string() + "/index.html", "Inside"},
        {p + "/a;b.html", "Semi"},
        {p + "/q%3F.html", "Asked"},
        {p + "/h%23.html", "Hashed"},
        {p + "/missing.html", std::nullopt},
        {p, std::nullopt},
        {"file://elsewhere" + project.string() + "/index.html", std::nullopt},
        {o + "/secret.html?/../../project/index.html", std::nullopt},
        {o + "/secret.html#/../../project/index.html", std::nullopt},
        {p + "/q%3F/../../outside/secret.html", std::nullopt},
        {p + "/h%23/../../outside/secret.html", std::nullopt},
        {p + "/missing/../../outside/secret.html", std::nullopt},
        {p + "/../outside/secret.html", std::nullopt},
        {p + "/..%2foutside/secret.html", std::nullopt},
        {p + "/..%2Foutside/secret.html", std::nullopt},
        {p + "/up/secret.html", std::nullopt},
        {o + "/secret.html", std::nullopt},
        // Out by a link and back: the address names the folder it spells.
        {p + "/up/../index.html", "Inside"},
        {p + "/up/%2e%2e/a;b.html", "Semi"},
        {p + "/up/.%2E/index.html", "Inside"},
        {p + "/missing/../index.html", "Inside"},
        {o + "/../project/index.html", "Inside"},
        {p + "/up/../project/index.html", std::nullopt},
        {p + "/up/%2E%2E/project/index.html", std::nullopt},
        {p + "/deep/../../../project/index.html", std::nullopt},
        {p + "/deep/%2e%2e/%2e%2e/%2e%2e/project/index.html", std::nullopt},
        // An escaped slash leaves its ".." to the system, which follows the link first.
        {p + "/up/..%2Fproject/index.html", "Inside"},
        {p + "/up/..%2Foutside/secret.html", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!LumbraTools::refusalToOpen(c.address, project.string()), c.shown.has_value()) << c.address;
        auto opened = f.open(c.address);
        if (c.shown) {
            EXPECT_TRUE(opened.text && opened.text->starts_with(*c.shown + " at file://")) << c.address << " " << opened.text.value_or(*opened.error);
        } else {
            ASSERT_TRUE(opened.error) << c.address << " " << opened.text.value_or("");
            EXPECT_TRUE(opened.error->starts_with("Couldn't load " + c.address + ": ")) << *opened.error;
        }
    }
    // A file page's own address, as its scripts read it, is the file it shows, to the gate
    // and to the loader alike, and with another path no more than that path.
    auto page = p + "/index.html";
    ASSERT_EQ(f.open(page), text("Inside at " + page));
    auto own = f.eval("return location.href").text.value_or("");
    ASSERT_TRUE(own.starts_with("lumbra-file://")) << own;
    EXPECT_EQ(LumbraTools::refusalToOpen(own, project.string()), std::nullopt);
    EXPECT_EQ(f.open(own), text("Inside at " + page));
    auto elsewhere = own.substr(0, own.find(project.string())) + (outside / "secret.html").string();
    EXPECT_EQ(LumbraTools::refusalToOpen(elsewhere, project.string()), std::string(LumbraTools::outsideProject));
    auto opened = f.open(elsewhere);
    ASSERT_TRUE(opened.error) << opened.text.value_or("");
    EXPECT_TRUE(opened.error->starts_with("Couldn't load file://" + (outside / "secret.html").string() + ": ")) << *opened.error;
}

// A page that pulls in, through `spelled` + a file name, a picture (by its source and by
// a source set), a style sheet (linked and imported), a font and a script.
std::string pullingPage(const std::string& spelled) {
    return "<!doctype html><title>Pulls</title><link rel=stylesheet href='" + spelled + "ground.css'><style>@import url('" +
           spelled + "ink.css'); @font-face { font-family: Pulled; src: url('" + spelled +
           "face.ttf') }</style><p style='font-family: Pulled'>Text</p><img src='" + spelled + "photo.svg'><img srcset='" +
           spelled + "photo.svg 1x'><script src='" + spelled + "config.js'></script>";
}

// What that page got: the pictures' widths, the ground and ink colours, the font's state
// and the script's value.
constexpr const char* pulledKinds = R"(const images = [...document.images];
    await Promise.all(images.map(i => i.complete ? 0 : new Promise(r => { i.onload = i.onerror = r; })));
    await Promise.allSettled([...document.fonts].map(f => f.load()));
    return [images.map(i => i.naturalWidth).join(","), getComputedStyle(document.body).backgroundColor,
            getComputedStyle(document.documentElement).color, [...document.fonts].map(f => f.status).join(","),
            String(window.secret)].join(" | ");)";

constexpr const char* keptOut = "0,0 | rgba(0, 0, 0, 0) | rgb(0, 0, 0) | error | undefined";
constexpr const char* pulledAll = "20,20 | rgb(0, 128, 0) | rgb(0, 0, 255) | loaded | pulled";

// The files that page pulls in, in `folder`.
void writePulledFiles(const std::filesystem::path& folder) {
    writeFile(folder / "photo.svg", square(20));
    writeFile(folder / "ground.css", "body { background: rgb(0, 128, 0) !important }");
    writeFile(folder / "ink.css", "html { color: rgb(0, 0, 255) !important }");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "face.ttf");
    writeFile(folder / "config.js", "window.secret = 'pulled';");
}

// However a page spells the way to a file, it gets the file only when the system finds
// it inside the project: an encoded slash, a climb to an absolute path, a link reached
// through another link or through a link to the project itself, a link's name with an
// encoded letter or after a doubled slash all lead nowhere; the project's own files, also
// through links that stay inside it, load.
TEST(BrowserSession, AFilePageGetsOnlyTheProjectsFilesHoweverSpelled) {
    BrowserFixture f;
    auto project = f.home.path() / "project", elsewhere = f.home.path() / "elsewhere";
    writePulledFiles(elsewhere);
    writePulledFiles(project / "own");
    std::filesystem::create_directories(project / "sub");
    std::filesystem::create_directory_symlink(elsewhere, project / "sub" / "out");
    std::filesystem::create_directory_symlink("sub", project / "inner");
    std::filesystem::create_directory_symlink(".", project / "self");
    std::filesystem::create_directory_symlink("../own", project / "sub" / "mine");
    f.useProject(project);

    std::string climb;
    for (int i = 0; i < 16; ++i) climb += "..%2f";
    for (const auto& part : elsewhere) {
        if (part == "/") continue;
        climb += part.string() + "%2f";
    }
    struct Case {
        std::string spelled;
        const char* got;
    };
    const Case cases[] = {
        {"../elsewhere/", keptOut},
        {"..%2felsewhere/", keptOut},
        {"..%2Felsewhere/", keptOut},
        {"own/..%2f..%2felsewhere/", keptOut},
        {climb, keptOut},
        {"file://" + elsewhere.string() + "/", keptOut},
        {"sub/out/", keptOut},
        {"inner/out/", keptOut},
        {"self/sub/out/", keptOut},
        {"sub/%6Fut/", keptOut},
        {"sub/ou%74/", keptOut},
        {"sub//out/", keptOut},
        {"own/", pulledAll},
        {"%6Fwn/", pulledAll},
        {"self/own/", pulledAll},
        {"inner/mine/", pulledAll},
    };
    for (const auto& c : cases) {
        auto page = project / "page.html";
        std::filesystem::remove(page);
        writeFile(page, pullingPage(c.spelled));
        auto address = "file://" + page.string();
        EXPECT_EQ(f.open(address), text("Pulls at " + address)) << c.spelled;
        EXPECT_EQ(f.eval(pulledKinds), text(c.got)) << c.spelled;
    }

    // A link made while the page is shown leads nowhere from its next request on.
    constexpr const char* pictureWidth = R"(const i = new Image(); i.src = src;
        await new Promise(r => { i.onload = i.onerror = r; }); return i.naturalWidth;)";
    std::filesystem::create_directory_symlink(elsewhere, project / "late");
    EXPECT_EQ(f.eval("const src = 'own/photo.svg';" + std::string(pictureWidth)), text("20"));
    EXPECT_EQ(f.eval("const src = 'late/photo.svg';" + std::string(pictureWidth)), text("0"));
    // A web page can't pull in a project's file by the scheme's address.
    auto served = "lumbra-file://local" + (project / "own" / "photo.svg").string();
    f.server.page("/steal", "<!doctype html><title>Steal</title><img src='" + served + "'>");
    EXPECT_EQ(f.open(f.server.url("/steal")), text("Steal at " + f.server.url("/steal")));
    EXPECT_EQ(f.eval("const src = '" + served + "';" + std::string(pictureWidth)), text("0"));
    EXPECT_EQ(f.eval(pulledIn), text("0 rgba(0, 0, 0, 0)"));
}

// A project loads its own pages and their files whatever characters its folder's name
// holds and however the address escapes them, and a page named like a link beside it
// loads as any other.
TEST(BrowserSession, AProjectsOwnPagesLoadWhateverItsFolderIsNamed) {
    BrowserFixture f;
    const char* names[] = {"r^s", "back\\slash", "p.a+b(c)[d]$e^f|g", "100%", "caf\u00E9", "with space", "x%2Fy"};
    for (const char* name : names) {
        auto project = f.home.path() / name;
        writePulledFiles(project);
        writeFile(project / "a+b[1].html", pullingPage(""));
        f.useProject(project);
        char* address = g_filename_to_uri((project / "a+b[1].html").c_str(), nullptr, nullptr);
        std::string escaped = address ? address : "";
        g_free(address);
        ASSERT_NE(escaped.find("a+b%5B1%5D.html"), std::string::npos) << escaped;
        EXPECT_EQ(f.open(escaped), text("Pulls at " + escaped)) << name;
        EXPECT_EQ(f.eval(pulledKinds), text(pulledAll)) << name;
        auto plus = escaped.substr(0, escaped.rfind('/')) + "/a%2Bb%5B1%5D.html";
        EXPECT_EQ(f.open(plus), text("Pulls at " + plus)) << name;
        EXPECT_EQ(f.eval(pulledKinds), text(pulledAll)) << name;
    }

    auto project = f.home.path() / "docs-project";
    writePulledFiles(project);
    writeFile(project / "docs.html", pullingPage(""));
    std::filesystem::create_directory_symlink(f.home.path(), project / "docs");
    f.useProject(project);
    auto address = "file://" + (project / "docs.html").string();
    EXPECT_EQ(f.open(address), text("Pulls at " + address));
    EXPECT_EQ(f.eval(pulledKinds), text(pulledAll));
}

// A page that can't be had is told as not loaded, not as a page without a title, and a
// folder or anything else that is no regular file as what it is; the person who types a
// folder's address reads that on the page.
TEST(BrowserSession, OpenOfAFilePageThatDidNotLoadSaysSo) {
    BrowserFixture f;
    auto project = f.home.path() / "project";
    std::filesystem::create_directories(project / "folder");
    ASSERT_EQ(::mkfifo((project / "fifo").c_str(), 0600), 0);
    f.useProject(project);
    auto folder = [&](const std::string& name) { return (project / name).string() + " is a folder, not a page."; };
    const std::pair<std::string, std::string> cases[] = {
        {"missing.html", "The file isn't there, or it lies outside the folders this page may read."},
        {"folder", folder("folder")},
        {"folder/", folder("folder/")},
        {"fifo", (project / "fifo").string() + " is no regular file, not a page."},
    };
    for (const auto& [name, said] : cases) {
        auto address = "file://" + (project / name).string();
        EXPECT_EQ(f.open(address), error("Couldn't load " + address + ": " + said)) << name;
    }
    for (const auto& typed : {project, project / "folder"}) {
        auto address = "file://" + typed.string();
        ASSERT_TRUE(f.go(address)) << address;
        auto shown = f.eval("return document.body.innerText").text.value_or("");
        EXPECT_NE(shown.find(typed.string() + " is a folder, not a page."), std::string::npos) << shown;
    }
    // A folder from outside the project, typed by the person, is told as a folder too.
    auto downloads = f.home.path() / "Downloads";
    std::filesystem::create_directories(downloads);
    ASSERT_TRUE(f.go("file://" + downloads.string() + "/"));
    auto shown = f.pageEval("return document.body.innerText").text.value_or("");
    EXPECT_NE(shown.find(downloads.string() + "/ is a folder, not a page."), std::string::npos) << shown;
}

// The page that says why a file can't open shows the name as text, whatever markup the
// name holds: typed, or followed from a page outside the project, no element of the name
// is made and no script of it runs on the file's host.
TEST(BrowserSession, AFileThatCantOpenShowsItsNameAsText) {
    BrowserFixture f;
    const std::string marked = "<img id=marked src=x onerror=window.ran=1><b id=bold>";
    auto project = f.home.path() / "project";
    auto downloads = f.home.path() / "Downloads";
    std::filesystem::create_directories(project / marked);
    std::filesystem::create_directories(downloads / marked);
    f.useProject(project);
    auto addressOf = [](const std::filesystem::path& path) {
        return std::string(owned(g_filename_to_uri(path.c_str(), nullptr, nullptr)).get());
    };
    auto checkShown = [&](const std::string& why, const std::string& what) {
        EXPECT_EQ(f.pageEval("return document.body ? document.body.innerText.trim() : ''").text, why) << what;
        EXPECT_EQ(f.pageEval("return document.querySelectorAll('#marked, #bold, img, b').length").text, "0") << what;
        // The broken picture's handler, had it been made, would have run by now.
        EXPECT_EQ(f.pageEval("return new Promise((done) => setTimeout(() => done(typeof window.ran), 500))").text,
                  "undefined")
            << what;
    };
    // Typed: a folder of the project.
    auto folder = addressOf(project / marked);
    ASSERT_TRUE(f.go(folder));
    checkShown((project / marked).string() + " is a folder, not a page.", "typed");
    // Followed from a page outside the project: a folder, and a file that isn't there.
    const std::pair<std::string, std::string> linked[] = {
        {addressOf(downloads / marked), (downloads / marked).string() + " is a folder, not a page."},
        {addressOf(downloads / (marked + ".html")),
         "The file isn't there, or it lies outside the folders this page may read."},
    };
    for (const auto& [address, why] : linked) {
        writeFile(downloads / "from.html", "<!doctype html><title>From</title><a href='" + address +
                                               "' style='position:absolute;left:0;top:0;width:300px;height:200px;display:block'>go</a>");
        ASSERT_TRUE(f.go(addressOf(downloads / "from.html"))) << address;
        ASSERT_TRUE(pointer(f.session->page(), {{80, 50}})) << address;
        ASSERT_TRUE(runLoopUntil([&] { return f.session->url() == address && !f.session->isLoading(); })) << address;
        checkShown(why, address);
    }
}

// A page with a button that a React-like framework claims.
constexpr const char* shopPage = R"(<!doctype html><title>Cart</title>
<body style="margin:0;background:#fff">
<button id="buy" class="primary wide" style="position:absolute;left:20px;top:30px;width:120px;height:40px">Buy now</button>
<script>document.getElementById('buy')['__reactFiber$test'] = {type: function CartButton() {}, _debugSource:
  {fileName: 'src/Cart.tsx', lineNumber: 12, columnNumber: 3}, return: {type: function CartPage() {}, return: null}};
</script>)";

struct PickFixture : BrowserFixture {
    std::vector<std::pair<PickedElement, std::optional<Bytes>>> picked;
    std::vector<bool> inspectingInHandler;

    PickFixture() {
        server.page("/cart", shopPage);
        open(server.url("/cart"));
        session->isInspecting.set(true);
    }
    std::shared_ptr<WebBrowserSession::Pick> pick() {
        return session->pick([this](const PickedElement& element, const std::optional<Bytes>& image) {
            inspectingInHandler.push_back(session->isInspecting.get());
            picked.emplace_back(element, image);
        });
    }
    // Whether the picker's highlight is on the page.
    bool highlighted() { return eval("return document.querySelectorAll('div[aria-hidden]').length").text == "1"; }
    // A person's click in the middle of the page's button.
    bool clickBuy() { return pointer(session->page(), {{80, 50}}); }
    // The page's own click, key and pointer events, which pick nothing.
    void pageEvents() {
        eval("const buy = document.getElementById('buy'); buy.click();"
             "buy.dispatchEvent(new MouseEvent('mousemove', {bubbles: true}));"
             "dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return 1");
    }
};

TEST(BrowserPicker, DeliversTheClickedElementWithItsPicture) {
    PickFixture f;
    auto pick = f.pick();
    ASSERT_TRUE(pick);
    ASSERT_TRUE(runLoopUntil([&] { return f.highlighted() || !f.session->isInspecting.get(); }));
    ASSERT_TRUE(f.clickBuy());
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isInspecting.get(); }));
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.inspectingInHandler, std::vector<bool>{true});
    EXPECT_TRUE(pick->isFinished());
    const auto& [element, image] = f.picked.front();
    EXPECT_EQ(element.tag, "button");
    EXPECT_EQ(element.selector, "#buy");
    EXPECT_EQ(element.text, "Buy now");
    EXPECT_EQ(element.width, 120);
    EXPECT_EQ(element.height, 40);
    EXPECT_EQ(element.classes, "primary wide");
    EXPECT_EQ(element.origin, f.server.url("/cart"));
    EXPECT_EQ(element.framework, "React");
    EXPECT_EQ(element.components, (std::vector<std::string>{"CartButton", "CartPage"}));
    EXPECT_EQ(element.source, "src/Cart.tsx:12:3");
    EXPECT_EQ(element.name(), "CartButton");
    ASSERT_TRUE(image);
    auto picture = decode(*image);
    EXPECT_EQ(picture->get_width(), 120);
    EXPECT_EQ(picture->get_height(), 40);
    // The picker leaves nothing behind in the page.
    EXPECT_FALSE(f.highlighted());
    EXPECT_EQ(f.eval("return document.querySelectorAll('[data-lumbra-picked]').length").text, "0");
}

TEST(BrowserPicker, EscapeStopsThePickWithoutAnElement) {
    PickFixture f;
    f.pick();
    ASSERT_TRUE(runLoopUntil([&] { return f.highlighted(); }));
    gtk_widget_grab_focus(f.session->pageWidget());
    ASSERT_TRUE(pressKeys("Escape"));
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isInspecting.get(); }));
    EXPECT_TRUE(f.picked.empty());
    EXPECT_FALSE(f.highlighted());
}

TEST(BrowserPicker, ACancelledPickEndsInThePageAndDeliversNothing) {
    PickFixture f;
    auto pick = f.pick();
    ASSERT_TRUE(runLoopUntil([&] { return f.highlighted(); }));
    pick->cancel();
    ASSERT_TRUE(runLoopUntil([&] { return !f.highlighted(); }));
    f.eval("window.pressed = 0; addEventListener('mouseup', () => { window.pressed++; }, true); return 1");
    ASSERT_TRUE(f.clickBuy());
    // The page has had the click: a pick it made would have been sent before this answer.
    ASSERT_TRUE(runLoopUntil([&] { return f.eval("return window.pressed").text == "1"; }));
    EXPECT_TRUE(f.picked.empty());
    // The pane disarms the picker itself; the cancelled pick leaves the flag alone.
    EXPECT_TRUE(f.session->isInspecting.get());
    // Running the picker again in the same page works as the first time.
    auto again = f.pick();
    ASSERT_TRUE(runLoopUntil([&] { return f.highlighted(); }));
    ASSERT_TRUE(f.clickBuy());
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isInspecting.get(); }));
    EXPECT_EQ(f.picked.size(), 1u);
}

// The page can't choose what gets attached: its own clicks, pointer moves and Escape
// are no person's, so the pick goes on until a real click.
TEST(BrowserPicker, ThePagesOwnEventsPickNothing) {
    PickFixture f;
    auto pick = f.pick();
    ASSERT_TRUE(runLoopUntil([&] { return f.highlighted(); }));
    f.pageEvents();
    // A round trip through the page after its events: they have all been handled.
    EXPECT_EQ(f.eval("return 2").text, "2");
    EXPECT_TRUE(f.picked.empty());
    EXPECT_TRUE(f.highlighted());
    EXPECT_FALSE(pick->isFinished());
    ASSERT_TRUE(f.clickBuy());
    ASSERT_TRUE(runLoopUntil([&] { return !f.session->isInspecting.get(); }));
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked.front().first.selector, "#buy");
}

TEST(BrowserPicker, DoesNothingUnlessArmed) {
    PickFixture f;
    f.session->isInspecting.set(false);
    EXPECT_EQ(f.pick(), nullptr);
    // A round trip through the page, after anything a pick would have sent it.
    EXPECT_FALSE(f.highlighted());
}

}  // namespace
}  // namespace lumbra::test
