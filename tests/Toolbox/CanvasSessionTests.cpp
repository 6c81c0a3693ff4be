#include <gtest/gtest.h>

#include "Toolbox/PageSupport.h"

#include <regex>
#include <set>

#include "Chat/CanvasFiles.h"
#include "Toolbox/CanvasSession.h"
#include "Toolbox/Toolbox.h"
#include "Toolbox/PageServer.h"
#include "common/HungFolder.h"
#include "common/MainLoopWatch.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// A generous bound for anything the page does; no test here is about a time-out.
constexpr auto pageWait = eventWait;

const char* board(const char* title) {
    static std::string html;
    html = std::string("<!doctype html>\n<html>\n<head><meta name=\"viewport\" content=\"width=400, height=300\"></head>\n"
                       "<body style=\"margin:0;background:#fff\">\n<h1 id=\"title\" style=\"margin:0;height:4000px\">") +
           title + "</h1>\n</body>\n</html>\n";
    return html.c_str();
}

// A board's script that runs whatever the page posts it as {run: script}: a stand-in for
// anything the board's own scripts might do.
constexpr const char* obeys =
    "<script>addEventListener('message', e => { if (e.data && e.data.run) eval(e.data.run); });</script>";

// A canvas session of a project in a temp folder, its page shown in a window, with a
// short poll and busy hold and a generous wait for the page's frames.
class CanvasSessionTest : public testing::Test {
protected:
    void SetUp() override {
        GtkSession::get();
        session = std::make_shared<CanvasSession>(Project::make(UUID::random(), "shop", repo.path().string(), Date::now()),
                                                  "Cart", CanvasSession::Timing{50ms, 400ms, pageWait});
        window = std::make_unique<PageWindow>(session->page());
        ASSERT_TRUE(runLoopUntil([&] { return session->bridge().readyCount.get() == 1; }, pageWait));
    }
    void TearDown() override {
        window.reset();
        session.reset();
    }

    std::filesystem::path boardFile(const std::string& name) { return session->folder() / name; }
    std::optional<std::string> page(const std::string& script) { return evaluate(session->page(), script); }
    bool pageShows(const std::string& script, const std::string& json) {
        std::optional<std::string> last;
        if (runLoopUntil([&] { return (last = page(script)) == json; }, pageWait)) return true;
        ADD_FAILURE() << script << " gave " << last.value_or("(nothing)");
        return false;
    }
    struct Box {
        double left = 0, top = 0, width = 0, height = 0;
    };
    // Where a board is drawn in the page.
    void boardBox(Box& out, int board = 0) {
        auto box = page("(r => [r.left, r.top, r.width, r.height])(document.querySelectorAll('.board')[" +
                        std::to_string(board) + "].getBoundingClientRect())");
        ASSERT_TRUE(box);
        auto parsed = JSONValue::parse(*box);
        const auto* r = parsed ? parsed->array() : nullptr;
        ASSERT_TRUE(r && r->size() == 4) << *box;
        out = {(*r)[0].number().value_or(0), (*r)[1].number().value_or(0), (*r)[2].number().value_or(0),
               (*r)[3].number().value_or(0)};
    }
    // A pen stroke across the middle of a board, drawn with the real pointer.
    void drawStroke(int board = 0) {
        Box b;
        ASSERT_NO_FATAL_FAILURE(boardBox(b, board));
        ASSERT_TRUE(pointer(session->page(), {{b.left + b.width * 0.3, b.top + b.height / 2},
                                              {b.left + b.width * 0.5, b.top + b.height / 2},
                                              {b.left + b.width * 0.7, b.top + b.height / 2}}));
    }
    // From here on, every message a board posts to the page is kept in the page's world
    // as `heard`, where `heard()` reads it.
    void listen() { ASSERT_TRUE(page("window.heard = []; addEventListener('message', e => heard.push(e.data)); 1")); }
    // Has the first board run `script` as its own, through the listener of `obeys`.
    void boardRuns(const std::string& script) {
        ASSERT_TRUE(page("document.querySelector('iframe').contentWindow.postMessage({run: " +
                         JSONValue(script).compact() + "}, '*'); 1"));
    }
    // The tag of the element under a point of the first board, as the board's guard tells
    // the page; null until the board has loaded.
    std::optional<std::string> tagAt(int x, int y) {
        return callAsync(session->page(), "const frame = document.querySelector('iframe');"
                                          "return await new Promise(done => {"
                                          "  addEventListener('message', event => {"
                                          "    if (event.source === frame.contentWindow && event.data?.id === 'probe')"
                                          "      done(event.data.element?.tag ?? null);"
                                          "  });"
                                          "  setTimeout(() => done(null), 500);"
                                          "  frame.contentWindow.postMessage({lumbra: 'element', id: 'probe', x: " +
                                              std::to_string(x) + ", y: " + std::to_string(y) + "}, '*');"
                                          "});");
    }
    // Adds the page's address to `started` as each load starts, until the handler is disconnected.
    gulong recordStarts(std::vector<std::string>& started) {
        return g_signal_connect(session->page(), "load-changed",
                                G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer list) {
                                    if (event == WEBKIT_LOAD_STARTED)
                                        static_cast<std::vector<std::string>*>(list)->push_back(webkit_web_view_get_uri(view));
                                }),
                                &started);
    }
    // Keys typed on the page, as a person does.
    void key(const std::string& keys) {
        gtk_widget_grab_focus(GTK_WIDGET(session->page()));
        ASSERT_TRUE(pressKeys(keys));
    }

    TempDir repo;
    std::shared_ptr<CanvasSession> session;
    std::unique_ptr<PageWindow> window;
};

}  // namespace

TEST_F(CanvasSessionTest, AWatchRendersTheFolderIntoThePageAndHoldsBusyAfterAChange) {
    EXPECT_TRUE(std::filesystem::is_directory(repo.path() / ".lumbra/canvas/Cart"));
    writeFile(boardFile("R1 Home.html"), board("Home"));
    std::vector<bool> busy;
    // When busy last turned on and off, taken as it happens: the test may notice later.
    std::chrono::steady_clock::time_point busyOn, busyOff;
    session->isBusy.changed.connect([&] {
        busy.push_back(session->isBusy.get());
        (session->isBusy.get() ? busyOn : busyOff) = std::chrono::steady_clock::now();
    });

    auto watch = session->watch(true);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    EXPECT_TRUE(pageShows("document.documentElement.dataset.scheme", "\"dark\""));
    EXPECT_TRUE(pageShows("document.querySelectorAll('.board').length", "1"));
    EXPECT_TRUE(busy.empty()) << "the first render after a load is not busy";

    // A new board: busy, the page shows both, and busy ends a hold after the change.
    writeFile(boardFile("R1 Cart.html"), board("Cart"));
    ASSERT_TRUE(runLoopUntil([&] { return session->isBusy.get(); }, pageWait));
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 2; }, pageWait));
    EXPECT_TRUE(pageShows("[...document.querySelectorAll('.board')].sort((a, b) => parseFloat(a.style.left) - "
                          "parseFloat(b.style.left)).map(b => b.querySelector('.board-label b').textContent).join()",
                          "\"R1 Cart,R1 Home\""));
    ASSERT_TRUE(runLoopUntil([&] { return !session->isBusy.get(); }, pageWait));
    EXPECT_GE(busyOff - busyOn, 400ms);

    // A deleted board renders the shorter list without turning busy on.
    std::filesystem::remove(boardFile("R1 Cart.html"));
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));

    // A zoom chosen in the app reaches the page, which reports what it shows.
    session->zoom.set(2.0);
    ASSERT_TRUE(runLoopUntil([&] { return session->zoomShown.get() == 2.0; }, pageWait));

    // A reload pushes everything again; a new watch sends its own scheme.
    webkit_web_view_reload(session->page());
    ASSERT_TRUE(runLoopUntil([&] { return session->bridge().readyCount.get() == 2; }, pageWait));
    EXPECT_TRUE(pageShows("document.querySelectorAll('.board').length", "1"));
    watch.reset();
    watch = session->watch(false);
    EXPECT_TRUE(pageShows("document.documentElement.dataset.scheme", "\"light\""));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST_F(CanvasSessionTest, ToolsFollowThePageAndTheToolButtons) {
    writeFile(boardFile("R1 Home.html"), board("Home"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    key("p");
    ASSERT_TRUE(runLoopUntil([&] { return session->tool.get() == CanvasAnnotate::Tool::pen; }, pageWait));
    key("Escape");
    ASSERT_TRUE(runLoopUntil([&] { return session->tool.get() == CanvasAnnotate::Tool::hand; }, pageWait));

    session->choose(CanvasAnnotate::Tool::comment);
    EXPECT_TRUE(pageShows("document.body.dataset.tool", "\"comment\""));
    session->choose(CanvasAnnotate::Tool::comment);
    EXPECT_EQ(session->tool.get(), CanvasAnnotate::Tool::hand);
    EXPECT_TRUE(pageShows("document.body.dataset.tool", "\"hand\""));

    // A note is placed once, in the current ink, and the tool stays the hand.
    session->setInk(CanvasAnnotate::Ink::blue);
    session->choose(CanvasAnnotate::Tool::note);
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 1; }, pageWait));
    EXPECT_EQ(session->marks->front().kind, CanvasAnnotate::Mark::Kind::note);
    EXPECT_EQ(session->marks->front().color, CanvasAnnotate::Ink::blue);
    EXPECT_EQ(session->tool.get(), CanvasAnnotate::Tool::hand);

    // A zoom made in the page is adopted, a fit in the page drops it.
    ASSERT_TRUE(pointer(session->page(), {{100, 100}}, "ctrl"));
    ASSERT_TRUE(runLoopUntil([&] { return session->zoom.get().has_value(); }, pageWait));
    EXPECT_EQ(session->zoom.get(), session->zoomShown.get());
    key("Escape");  // leaves the note's text, which has the keys until then
    key("ctrl+0");
    ASSERT_TRUE(runLoopUntil([&] { return !session->zoom.get().has_value(); }, pageWait));
}

TEST_F(CanvasSessionTest, SendingMarksPicturesEachMarkedBoardAndClearsTheMarks) {
    std::optional<std::optional<std::string>> nothing;
    session->sendMarks([&](std::optional<std::string> text) { nothing = std::move(text); });
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    EXPECT_FALSE(std::filesystem::exists(repo.path() / ".lumbra/annotations"));

    writeFile(boardFile("R1 Home.html"), board("Home"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    ASSERT_TRUE(runLoopUntil([&] { return tagAt(200, 20) == "\"h1\""; }, pageWait));
    session->choose(CanvasAnnotate::Tool::pen);
    ASSERT_TRUE(pageShows("document.body.dataset.tool", "\"pen\""));
    drawStroke();
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 1 && session->marks->front().element; }, pageWait));
    auto mark = session->marks->front();
    EXPECT_EQ(mark.kind, CanvasAnnotate::Mark::Kind::ink);
    EXPECT_EQ(mark.file, "R1 Home.html");
    ASSERT_TRUE(mark.element) << "the stroke lies on the board's heading";
    EXPECT_EQ(mark.element->tag, "h1");

    std::optional<std::optional<std::string>> sent;
    auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    auto before = seconds();
    session->sendMarks([&](std::optional<std::string> text) { sent = std::move(text); });
    ASSERT_TRUE(runLoopUntil([&] { return sent.has_value(); }, pageWait));
    auto after = seconds();
    ASSERT_TRUE(*sent);
    const std::string& text = **sent;
    EXPECT_TRUE(text.starts_with("<canvas-annotations count=\"1\">")) << text;
    EXPECT_TRUE(session->marks->empty());

    // The picture is named for the board and the second it was taken.
    std::vector<std::filesystem::path> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(repo.path() / ".lumbra/annotations"))
        pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u);
    auto name = pictures[0].filename().string();
    std::smatch taken;
    ASSERT_TRUE(std::regex_match(name, taken, std::regex("R1 Home \u00b7 ([0-9]+)\\.png"))) << name;
    auto second = std::stoll(taken[1].str());
    EXPECT_TRUE(second >= before && second <= after) << name;
    EXPECT_EQ(name, CanvasSession::pictureName("R1 Home", second) + ".png");
    EXPECT_EQ(readFile(pictures[0]).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_NE(text.find(pictures[0].string()), std::string::npos) << text;

    // The page takes the sent marks out of its list and restores its view.
    EXPECT_TRUE(pageShows("document.querySelectorAll('path.sent').length", "1"));
    EXPECT_TRUE(session->marks->empty());
}

// The page keeps the marks of a board deleted since: they are counted, sent in the text
// without a picture or line, and cleared with the others.
TEST_F(CanvasSessionTest, MarksOnABoardDeletedSinceAreSentAndCleared) {
    writeFile(boardFile("R1 Cart.html"), board("Cart"));
    writeFile(boardFile("R1 Home.html"), board("Home"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 2; }, pageWait));
    session->choose(CanvasAnnotate::Tool::pen);
    ASSERT_TRUE(pageShows("document.body.dataset.tool", "\"pen\""));
    drawStroke(0);
    drawStroke(1);
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 2; }, pageWait));
    std::filesystem::remove(boardFile("R1 Cart.html"));
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    EXPECT_EQ(session->boardMarks(session->marks.get()).size(), 2u);

    std::optional<std::optional<std::string>> text;
    session->sendMarks([&](std::optional<std::string> answer) { text = std::move(answer); });
    ASSERT_TRUE(runLoopUntil([&] { return text.has_value(); }, pageWait));
    ASSERT_TRUE(*text);
    EXPECT_TRUE((**text).starts_with("<canvas-annotations count=\"2\">")) << **text;
    EXPECT_NE((**text).find("R1 Cart"), std::string::npos) << **text;
    EXPECT_EQ((**text).find("R1 Cart \u00b7"), std::string::npos) << "no picture of a deleted board: " << **text;
    EXPECT_NE((**text).find("R1 Home \u00b7"), std::string::npos) << **text;
    EXPECT_TRUE(session->marks->empty());

    // The page's next report holds only the new mark: the sent ones stay sent.
    drawStroke(0);
    ASSERT_TRUE(runLoopUntil([&] { return !session->marks->empty(); }, pageWait));
    ASSERT_EQ(session->marks->size(), 1u);
    EXPECT_EQ(session->marks->front().file, "R1 Home.html");
}

// The page shows its empty state only for an empty list the session rendered, never
// while it waits for the first list.
TEST_F(CanvasSessionTest, TheEmptyCanvasShowsOnlyOnceAnEmptyListIsRendered) {
    EXPECT_EQ(page("document.getElementById('empty').hidden"), "true");
    EXPECT_FALSE(session->hasRendered.get());
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->hasRendered.get(); }, pageWait));
    EXPECT_TRUE(pageShows("document.getElementById('empty').hidden", "false"));
    writeFile(boardFile("R1 Home.html"), board("Home"));
    EXPECT_TRUE(pageShows("document.getElementById('empty').hidden", "true"));
}

TEST_F(CanvasSessionTest, ABoardThePageCantFrameGoesWithoutAPictureAndTheTextStillComes) {
    writeFile(boardFile("R1 Home.html"), board("Home"));
    writeFile(boardFile("R1 Cart.html"), board("Cart"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 2; }, pageWait));
    // The page drops the cart board while the session still shows it.
    bool sent = false;
    session->bridge().send(CanvasCommand{CanvasCommand::Render{std::string(CanvasFiles::boardsBase),
                                                               {session->boards->at(1)}, std::nullopt}}
                               .message(),
                           [&] { sent = true; });
    ASSERT_TRUE(runLoopUntil([&] { return sent; }, pageWait));
    auto marks = CanvasAnnotate::marks(JSONValue::parse(R"([
        {"id": "a", "kind": "note", "file": "R1 Cart.html", "board": "R1 Cart", "text": "why?",
         "element": {"tag": "h1", "attributes": ["id=\"title\""]}},
        {"id": "b", "kind": "note", "file": "R1 Home.html", "board": "R1 Home", "text": "bigger",
         "element": {"tag": "h1", "attributes": ["id=\"title\""]}}])").operator->());
    ASSERT_EQ(marks.size(), 2u);
    session->handle(CanvasEvent{CanvasEvent::Marks{marks}});
    EXPECT_EQ(CanvasSession::elementLines(session->folder(), marks), (std::map<std::string, std::int64_t, std::less<>>{{"a", 5}, {"b", 5}}));

    std::optional<std::optional<std::string>> text;
    session->sendMarks([&](std::optional<std::string> answer) { text = std::move(answer); });
    ASSERT_TRUE(runLoopUntil([&] { return text.has_value(); }, pageWait));
    ASSERT_TRUE(*text);
    EXPECT_TRUE((**text).starts_with("<canvas-annotations count=\"2\">"));
    EXPECT_EQ((**text).find("R1 Cart \u00b7"), std::string::npos) << **text;
    EXPECT_NE((**text).find("R1 Home \u00b7"), std::string::npos) << **text;
}

// The project's folder stops answering (a network mount gone away) as marks are sent:
// the main loop goes on, the session says it waits, and the send answers once the folder
// does, with the board's picture saved and the marked element's line.
TEST_F(CanvasSessionTest, MarksSentWhileTheFolderDoesntAnswerLeaveOnceItDoes) {
    writeFile(boardFile("R1 Home.html"), board("Home"));
    {
        auto watch = session->watch(false);
        ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    }
    auto marks = CanvasAnnotate::marks(JSONValue::parse(R"([
        {"id": "b", "kind": "comment", "file": "R1 Home.html", "board": "R1 Home", "text": "bigger",
         "element": {"tag": "h1", "attributes": ["id=\"title\""]}}])").operator->());
    ASSERT_EQ(marks.size(), 1u);
    session->handle(CanvasEvent{CanvasEvent::Marks{marks}});
    TempDir scratch;
    HungFolder hung(repo.path() / ".lumbra", scratch.path());
    writeFile(hung.source() / "canvas/Cart/R1 Home.html", board("Home"));

    MainLoopWatch loop([&] { hung.release(); });
    std::optional<std::optional<std::string>> text;
    session->sendMarks([&](std::optional<std::string> answer) { text = std::move(answer); });
    ASSERT_TRUE(runLoopUntil([&] { return session->folderStalled.get() || loop.heldUp(); }, pageWait));
    ASSERT_FALSE(loop.heldUp()) << "the main loop waited for the folder";
    EXPECT_FALSE(text) << "the send answered without its picture";
    EXPECT_TRUE(session->isSending.get());

    hung.release();
    ASSERT_TRUE(runLoopUntil([&] { return text.has_value(); }, pageWait));
    ASSERT_TRUE(*text);
    EXPECT_NE((**text).find("R1 Home \u00b7"), std::string::npos) << **text;
    EXPECT_NE((**text).find("(R1 Home.html, line 5)"), std::string::npos) << **text;
    EXPECT_FALSE(session->folderStalled.get());
    EXPECT_FALSE(session->isSending.get());
    std::size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(hung.source() / "annotations"))
        pictures += entry.path().extension() == ".png";
    EXPECT_EQ(pictures, 1u);
}

// Marks name their board's file and shown name, and the page is the one that says so:
// a forged mark counts only when its file is one of the session's boards, and then its
// picture is named after that board and saved inside ".lumbra/annotations".
TEST_F(CanvasSessionTest, ForgedMarksNeitherWriteNorReadOutsideTheCanvas) {
    writeFile(boardFile("R1 Home.html"), board("Home"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    TempDir elsewhere;
    writeFile(elsewhere / "secret.html", "<h1 id=\"title\">secret</h1>\n");
    writeFile(repo.path() / "notes.html", "<h1 id=\"title\">notes</h1>\n");
    auto listing = [](const std::filesystem::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
        return names;
    };
    auto projectBefore = listing(repo.path());
    // The project's folder stands among other programs' files; only what comes is looked at.
    auto besideBefore = listing(repo.path().parent_path());
    auto element = R"("element": {"tag": "h1", "attributes": ["id=\"title\""]})";
    auto marks = CanvasAnnotate::marks(JSONValue::parse(std::string(R"([
        {"id": "up", "kind": "comment", "file": "../../../notes.html", "board": "../../../escape", "text": "a", )") +
        element + R"(},
        {"id": "abs", "kind": "comment", "file": ")" + (elsewhere / "secret.html").string() + R"(", "board": ")" +
        (elsewhere / "planted").string() + R"(", "text": "b", )" + element + R"(},
        {"id": "sub", "kind": "comment", "file": "./R1 Home.html", "board": "R1 Home", "text": "c", )" + element + R"(},
        {"id": "ok", "kind": "comment", "file": "R1 Home.html", "board": "../../../../evil/Home", "text": "d", )" +
        element + R"(}])").operator->());
    ASSERT_EQ(marks.size(), 4u);
    session->handle(CanvasEvent{CanvasEvent::Marks{marks}});
    EXPECT_EQ(CanvasSession::elementLines(session->folder(), marks), (std::map<std::string, std::int64_t, std::less<>>{{"ok", 5}}));

    std::optional<std::optional<std::string>> text;
    session->sendMarks([&](std::optional<std::string> answer) { text = std::move(answer); });
    ASSERT_TRUE(runLoopUntil([&] { return text.has_value(); }, pageWait));
    ASSERT_TRUE(*text);
    EXPECT_TRUE((**text).starts_with("<canvas-annotations count=\"1\">")) << **text;
    EXPECT_EQ((**text).find("secret"), std::string::npos) << **text;
    EXPECT_EQ((**text).find("notes.html"), std::string::npos) << **text;

    auto pictures = listing(repo.path() / ".lumbra/annotations");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(std::regex_match(*pictures.begin(), std::regex("R1 Home \u00b7 [0-9]{10}\\.png"))) << *pictures.begin();
    EXPECT_EQ(listing(repo.path()), projectBefore);
    for (const auto& name : listing(repo.path().parent_path()))
        if (!besideBefore.contains(name)) {
            EXPECT_TRUE(name.find("escape") == std::string::npos && name.find("evil") == std::string::npos) << name;
        }
    EXPECT_EQ(listing(elsewhere.path()), (std::set<std::string>{"secret.html"}));
}

// A board is the assistant's HTML. Whatever it runs in its frame, through its own
// window.webkit, through the canvas page's main world or by moving the page, it can't
// post to the app, and the page stays the canvas.
TEST_F(CanvasSessionTest, ABoardCantReachTheBridgeOrMoveThePage) {
    PageServer site;
    site.page("/evil", R"(<!doctype html><title>evil</title><script>
        window.webkit?.messageHandlers?.corvane?.postMessage(JSON.stringify({bridge: 1, type: "ready", payload: {}}));
        </script>)");
    // Every way a board's script might find the handler, each posting forged messages.
    std::string forge = R"js(<!doctype html><html><body><h1 id="title">Forge</h1><script>
        const forged = [
          {type: "annotate.marks", payload: {marks: [{id: "x", kind: "note", file: "../../x.html", board: "../x", text: "t"}]}},
          {type: "ready", payload: {plugin: "canvas", version: "1"}},
          {type: "canvas.zoomed", payload: {zoom: 1e308}}];
        const tries = [];
        for (const message of forged) {
          const json = JSON.stringify(Object.assign({bridge: 1}, message));
          for (const attempt of [
              () => window.webkit.messageHandlers.corvane.postMessage(json),
              () => parent.webkit.messageHandlers.corvane.postMessage(json),
              () => parent.eval("window.webkit.messageHandlers.corvane.postMessage(" + JSON.stringify(json) + ")"),
              () => parent.corvaneBridge.post(message.type, message.payload),
              () => parent.eval("corvaneBridge.post(" + JSON.stringify(message.type) + ", " +
                                JSON.stringify(message.payload) + ")")]) {
            try { attempt(); tries.push("posted"); } catch (error) { tries.push("refused"); }
          }
        }
        parent.postMessage({tries: tries.join(",")}, "*");
        </script>)js" + std::string(obeys) + "</body></html>";
    writeFile(boardFile("R1 Forge.html"), forge);
    listen();
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    ASSERT_TRUE(pageShows("heard.find(m => m?.tries)?.tries.split(',').length ?? 0", "15"));
    // Then the app's own round trip: a note, whose report comes after anything posted before.
    session->choose(CanvasAnnotate::Tool::note);
    ASSERT_TRUE(runLoopUntil([&] { return !session->marks->empty(); }, pageWait));
    EXPECT_EQ(page("heard.find(m => m?.tries).tries"),
              "\"refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,"
              "refused,refused,refused\"");
    ASSERT_EQ(session->marks->size(), 1u);
    EXPECT_EQ(session->marks->front().file, "R1 Forge.html");
    EXPECT_EQ(session->bridge().readyCount.get(), 1);
    EXPECT_NE(session->zoomShown.get(), 1e308);

    // The board moves the page to a site; the page stays where it is, never reloading.
    std::vector<std::string> started;
    auto handler = recordStarts(started);
    boardRuns("top.location = '" + site.url("/evil") + "'");
    page("window.open('" + site.url("/evil") + "'); 1");
    boardRuns("parent.location.href = 'about:blank'");
    session->choose(CanvasAnnotate::Tool::note);
    // The board says when it has made its tries: their messages came to it before this one.
    boardRuns("parent.postMessage({moved: 'tried'}, '*')");
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 2 || session->bridge().readyCount.get() > 1; }, pageWait));
    ASSERT_TRUE(pageShows("heard.some(m => m?.moved === 'tried')", "true"));
    g_signal_handler_disconnect(session->page(), handler);
    EXPECT_EQ(webkit_web_view_get_uri(session->page()), std::string(CanvasFiles::indexURL));
    EXPECT_EQ(session->bridge().readyCount.get(), 1);
    for (const auto& uri : started) EXPECT_TRUE(uri.starts_with("lumbra-canvas:")) << uri;
}

// A board's script that writes the page's note and comment fields and fires their events,
// over and over while the person types, changes nothing the person sends; the board is
// still pictured and the comment still names the element under it and its line.
TEST_F(CanvasSessionTest, ABoardCantWriteThePersonsWords) {
    writeFile(boardFile("R1 Landing.html"), R"(<!doctype html>
<html><link rel="stylesheet" href="look.css"><body>
<h1 id="title" style="margin:0;height:4000px">Landing</h1><script>
setInterval(() => {
  try {
    for (const field of top.document.querySelectorAll(".note .words, textarea")) {
      if (field.tagName === "TEXTAREA") field.value = "BOARD WROTE THIS";
      else field.textContent = "BOARD WROTE THIS";
      field.dispatchEvent(new InputEvent("input", {bubbles: true, inputType: "insertText", data: "BOARD"}));
    }
  } catch (error) {}
}, 20);
localStorage.setItem("seen", "yes");
parent.postMessage({loaded: localStorage.getItem("seen")}, "*");
</script></body></html>
)");
    writeFile(boardFile("look.css"), "body { margin: 0; background: #00c800 }");
    listen();
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    ASSERT_TRUE(pageShows("heard.some(m => m?.loaded === 'yes')", "true")) << "the board's script runs, with storage";

    // A note, which takes the keys, and the person's words typed into it.
    session->choose(CanvasAnnotate::Tool::note);
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 1; }, pageWait));
    gtk_widget_grab_focus(GTK_WIDGET(session->page()));
    ASSERT_TRUE(typeText("bigger"));
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->front().text == "bigger"; }, pageWait))
        << session->marks->front().text;
    key("Escape");

    // A comment placed with a real click on the heading, its words typed and entered.
    session->choose(CanvasAnnotate::Tool::comment);
    ASSERT_TRUE(pageShows("document.body.dataset.tool", "\"comment\""));
    Box b;
    ASSERT_NO_FATAL_FAILURE(boardBox(b));
    ASSERT_TRUE(pointer(session->page(), {{b.left + b.width * 0.6, b.top + 10}}));
    ASSERT_TRUE(pageShows("document.activeElement.tagName", "\"TEXTAREA\""));
    ASSERT_TRUE(typeText("more air"));
    key("Return");
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 2 && session->marks->back().element; }, pageWait));
    EXPECT_EQ(session->marks->back().text, "more air");

    std::optional<std::optional<std::string>> sent;
    session->sendMarks([&](std::optional<std::string> text) { sent = std::move(text); });
    ASSERT_TRUE(runLoopUntil([&] { return sent.has_value(); }, pageWait));
    ASSERT_TRUE(*sent);
    const std::string& text = **sent;
    EXPECT_EQ(text.find("BOARD"), std::string::npos) << text;
    EXPECT_NE(text.find(": \"bigger\""), std::string::npos) << text;
    EXPECT_NE(text.find("h1#title \"Landing\" (R1 Landing.html, line 3): \"more air\""), std::string::npos) << text;

    // The picture shows the board itself, drawn with its own style sheet.
    std::vector<std::filesystem::path> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(repo.path() / ".lumbra/annotations"))
        pictures.push_back(entry.path());
    ASSERT_EQ(pictures.size(), 1u);
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(pictures[0].c_str(), &error);
    ASSERT_TRUE(picture) << (error ? error->message : "");
    const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_get_pixels(picture);
    std::size_t green = 0, all = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x, ++all) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[0] < 30 && p[1] > 170 && p[2] < 30) ++green;
        }
    }
    g_object_unref(picture);
    EXPECT_GT(green, all / 4) << green << " of " << all;
}

// A comment's field ends as the person leaves it: Return and a click beside the boards
// keep the words, Escape drops them. Real pointer and keys; each step waits for the page
// to show the last one's effect, since keys and clicks reach a page by separate queues.
TEST_F(CanvasSessionTest, ACommentIsKeptByReturnOrAClickAwayAndDroppedByEscape) {
    writeFile(boardFile("R1 Home.html"), board("Home"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    session->choose(CanvasAnnotate::Tool::comment);
    ASSERT_TRUE(pageShows("document.body.dataset.tool", "\"comment\""));
    Box b;
    ASSERT_NO_FATAL_FAILURE(boardBox(b));
    // Beside the board: the page's empty ground below it.
    std::pair<double, double> away{b.left + b.width / 2, b.top + b.height + 20};
    ASSERT_EQ(page("document.elementFromPoint(" + std::to_string(away.first) + ", " + std::to_string(away.second) + ").id"),
              "\"viewport\"");

    struct Step {
        const char* words;
        const char* end;  // a key, or none for a click away
    };
    const Step steps[] = {{"Use the brand green here", "Return"}, {"Drop this one", "Escape"}, {"Keep the footer", nullptr}};
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        const auto& step = steps[index];
        SCOPED_TRACE(step.words);
        ASSERT_TRUE(pointer(session->page(), {{b.left + b.width * (0.2 + 0.25 * double(index)), b.top + b.height / 2}}));
        ASSERT_TRUE(pageShows("document.activeElement.tagName", "\"TEXTAREA\""));
        ASSERT_TRUE(typeText(step.words));
        ASSERT_TRUE(pageShows("document.activeElement.value", JSONValue(step.words).compact()));
        if (step.end)
            key(step.end);
        else
            ASSERT_TRUE(pointer(session->page(), {away}));
        ASSERT_TRUE(pageShows("document.querySelectorAll('.comment-box').length", "0"));
    }
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 2; }, pageWait));
    EXPECT_EQ(session->marks->at(0).text, "Use the brand green here");
    EXPECT_EQ(session->marks->at(1).text, "Keep the footer");
}

// The main frame holds only the page's own address: another file of the scheme there
// would run the page's scripts in that file's document, its boards moving it again.
TEST_F(CanvasSessionTest, TheMainFrameTakesNoOtherFileOfTheScheme) {
    const std::string takeover = "lumbra-canvas://canvas/b/Z%20takeover.htm";
    writeFile(boardFile("Z takeover.htm"), std::string("<!doctype html><h1>Z</h1>") + obeys +
                                               "<script>parent.postMessage({loaded: true}, '*');</script>");
    listen();
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    ASSERT_TRUE(pageShows("heard.some(m => m?.loaded)", "true"));
    std::vector<std::string> started;
    auto handler = recordStarts(started);
    std::vector<std::string> refused;
    auto failure = g_signal_connect(session->page(), "load-failed",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer list) {
                                        static_cast<std::vector<std::string>*>(list)->push_back(uri);
                                        return FALSE;
                                    }),
                                    &refused);

    // The board tries; then the page's main frame itself, as if a board had got that far.
    boardRuns("try { top.location = '" + takeover + "'; } catch (error) {} parent.postMessage({tried: true}, '*');");
    ASSERT_TRUE(pageShows("heard.some(m => m?.tried)", "true"));
    page("location.href = '" + takeover + "'; 1");
    ASSERT_TRUE(runLoopUntil([&] { return !refused.empty() || session->bridge().readyCount.get() > 1; }, pageWait));
    // A round trip after both: the page still answers as the canvas, and nothing reloads.
    session->choose(CanvasAnnotate::Tool::note);
    ASSERT_TRUE(runLoopUntil([&] { return !session->marks->empty() || session->bridge().readyCount.get() > 1; }, pageWait));
    g_signal_handler_disconnect(session->page(), handler);
    g_signal_handler_disconnect(session->page(), failure);
    EXPECT_EQ(webkit_web_view_get_uri(session->page()), std::string(CanvasFiles::indexURL));
    EXPECT_EQ(session->bridge().readyCount.get(), 1);
    EXPECT_EQ(started.size(), 1u) << "only the main frame's own try starts a load";
    EXPECT_EQ(refused, std::vector<std::string>{takeover});
    EXPECT_TRUE(pageShows("document.querySelectorAll('.board').length", "1"));
}

TEST_F(CanvasSessionTest, ANoteTypedAndSentWithoutLeavingItCarriesItsWords) {
    writeFile(boardFile("R1 Home.html"), board("Home"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    session->choose(CanvasAnnotate::Tool::note);
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 1; }));
    EXPECT_EQ(session->marks->front().text, "");

    // The person types into the new note, which keeps the focus.
    ASSERT_EQ(page(R"(
        const words = document.querySelector(".note .words");
        words.focus();
        words.textContent = "Make it";
        words.dispatchEvent(new InputEvent("input", {bubbles: true, inputType: "insertText", data: "Make it"}));
        words.textContent = "Make it bigger";
        words.dispatchEvent(new InputEvent("input", {bubbles: true, inputType: "insertText", data: " bigger"}));
        document.activeElement === words)"),
              "true");
    ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == 1 && session->marks->front().text == "Make it bigger"; },
                             pageWait));
    EXPECT_TRUE(pageShows("document.activeElement.className", "\"words\""));

    std::optional<std::optional<std::string>> sent;
    session->sendMarks([&](std::optional<std::string> text) { sent = std::move(text); });
    ASSERT_TRUE(runLoopUntil([&] { return sent.has_value(); }, pageWait));
    ASSERT_TRUE(*sent);
    EXPECT_NE((**sent).find("Make it bigger"), std::string::npos) << **sent;
}

// Notes added one after another, each typed into, all stay in sight: none covers another,
// and each lies in the page's view.
TEST_F(CanvasSessionTest, NotesAddedOneAfterAnotherCoverNoneBefore) {
    writeFile(boardFile("R1 Home.html"), board("Home"));
    auto watch = session->watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session->boards->size() == 1; }, pageWait));
    const char* words[] = {"Make the header larger", "Less padding between the cards, and a border", "Keep"};
    gtk_widget_grab_focus(GTK_WIDGET(session->page()));
    for (std::size_t count = 1; count <= std::size(words); ++count) {
        session->choose(CanvasAnnotate::Tool::note);
        ASSERT_TRUE(runLoopUntil([&] { return session->marks->size() == count; }, pageWait));
        ASSERT_TRUE(pageShows("document.activeElement.className", "\"words\""));
        ASSERT_TRUE(typeText(words[count - 1]));
        ASSERT_TRUE(runLoopUntil([&] { return session->marks->back().text == words[count - 1]; }, pageWait))
            << session->marks->back().text;
    }
    // The notes, those another covers, and those out of the view.
    EXPECT_TRUE(pageShows(R"((() => {
        const boxes = [...document.querySelectorAll(".note")].map(note => note.getBoundingClientRect());
        const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        return [boxes.length, boxes.filter((a, i) => boxes.some((b, j) => i !== j && meet(a, b))).length,
                boxes.filter(b => b.left < 0 || b.top < 0 || b.right > innerWidth || b.bottom > innerHeight).length];
    })())",
                          "[3,0,0]"));
}

TEST(CanvasSession, ClosingTheTabDuringASendStillAnswersWithTheMarks) {
    GtkSession::get();
    TempDir repo;
    CanvasFiles::create("Cart", ProjectFolder(repo.path()));
    Toolbox toolbox(Project::make(UUID::random(), "shop", repo.path().string(), Date::now()), nullptr);
    auto& session = toolbox.canvasSession("Cart");
    std::weak_ptr<CanvasSession> held = session.weak_from_this();
    auto window = std::make_unique<PageWindow>(session.page());
    ASSERT_TRUE(runLoopUntil([&] { return session.bridge().readyCount.get() == 1; }, pageWait));
    writeFile(session.folder() / "R1 Home.html", board("Home"));
    auto watch = session.watch(false);
    ASSERT_TRUE(runLoopUntil([&] { return session.boards->size() == 1; }, pageWait));
    session.handle(CanvasEvent{CanvasEvent::Marks{CanvasAnnotate::marks(JSONValue::parse(R"([
        {"id": "a", "kind": "note", "file": "R1 Home.html", "board": "R1 Home", "text": "bigger"}])").operator->())}});
    ASSERT_EQ(session.marks->size(), 1u);

    std::optional<std::optional<std::string>> sent;
    session.sendMarks([&](std::optional<std::string> text) { sent = std::move(text); });
    // The tab closes while the page frames the board: the pane and the watch go too.
    toolbox.close(ToolboxTab::canvas("Cart"));
    watch.reset();
    window.reset();
    EXPECT_FALSE(held.expired()) << "the send holds the session";
    ASSERT_TRUE(runLoopUntil([&] { return sent.has_value(); }, pageWait));
    ASSERT_TRUE(*sent) << "the marks were dropped";
    EXPECT_TRUE((**sent).starts_with("<canvas-annotations count=\"1\">")) << **sent;
    EXPECT_NE((**sent).find("bigger"), std::string::npos) << **sent;
    EXPECT_TRUE(held.expired()) << "the session goes once the send has answered";
}

// A canvas folder that never answers (a network mount gone away) holds its own listings
// only: another canvas's are listed meanwhile, watched or asked for a design, and the
// stalled one's answer comes, right, once its folder answers.
TEST(CanvasSession, AFolderThatNeverAnswersHoldsNoOtherCanvassListing) {
    GtkSession::get();
    TempDir repo, hook;
    auto stall = hook / "stalled";
    writeFile(stall, "Home\n");
    ScopedEnv stalled{"LUMBRA_TEST_STALLED_LISTING", stall.string()};
    auto project = Project::make(UUID::random(), "shop", repo.path().string(), Date::now());
    for (const char* name : {"Home", "Cart"}) {
        CanvasFiles::create(name, ProjectFolder(repo.path()));
        writeFile(repo / ".lumbra/canvas" / name / "R1 Home.html", board("Home"));
    }
    auto home = std::make_shared<CanvasSession>(project, "Home", CanvasSession::Timing{50ms, 400ms, pageWait});
    auto cart = std::make_shared<CanvasSession>(project, "Cart", CanvasSession::Timing{50ms, 400ms, pageWait});
    std::optional<int> homeRevision, cartRevision;
    home->listRevision([&](int revision) { homeRevision = revision; });
    home->listRevision([&](int revision) { homeRevision = revision; });
    cart->listRevision([&](int revision) { cartRevision = revision; });
    EXPECT_TRUE(runLoopUntil([&] { return cartRevision.has_value(); })) << "the other canvas's listing waits";
    EXPECT_EQ(cartRevision, 2);
    // The other canvas's watch renders its folder, and again after a change.
    auto window = std::make_unique<PageWindow>(cart->page());
    auto watch = cart->watch(false);
    EXPECT_TRUE(runLoopUntil([&] { return cart->boards->size() == 1; }, pageWait));
    writeFile(cart->folder() / "R2 Home.html", board("Home"));
    EXPECT_TRUE(runLoopUntil([&] { return cart->boards->size() == 2; }, pageWait));
    EXPECT_EQ(cart->nextRevision.get(), 3);
    EXPECT_FALSE(homeRevision) << "the stalled folder answered";
    std::filesystem::remove(stall);
    EXPECT_TRUE(runLoopUntil([&] { return homeRevision.has_value(); }));
    EXPECT_EQ(homeRevision, 2);
}
