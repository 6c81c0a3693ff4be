/*
 * Checks the plan editor from the outside in. A scheme handler answers addresses from folders on
 * disk, a page object is fed bridge messages by hand, and then the real page is loaded in a window
 * and driven by scripts. In the live tests a plan is sent over the bridge, the script acts on the
 * page, and the result comes back asynchronously through the edit and link callbacks or the
 * clipboard. Those tests therefore run the main loop until an expected state is reached before
 * they compare anything.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Bundle/LumbraDesign.h"
#include "Pages/PageLock.h"
#include "Pages/PlanEditorSchemeHandler.h"
#include "Toolbox/PageSupport.h"
#include "Tokens/Palette.h"
#include "Toolbox/PlanEditorPage.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// A small folder tree for the handler to serve. The secret and the canvas plugin are real files
// beside the served ones, so a path that climbs out would find something and fail the test. The
// folder member must stay first, because the resources path is built from it.
struct EditorFolders {
    TempDir dir;
    std::filesystem::path resources = dir.path() / "Lumbra";
    EditorFolders() {
        writeFile(resources / "PlanEditor/index.html", "<!doctype html><p>editor</p>");
        writeFile(resources / "PlanEditor/editor.js", "// editor");
        writeFile(resources / "plugins/_shared/bridge.js", "// bridge");
        writeFile(resources / "plugins/canvas/index.html", "canvas");
        // The length is passed because the text begins with a NUL; without it the string would end
        // there and the file would be empty.
        writeFile(dir.path() / "Fonts/Plex.ttf", std::string("\0\1\0\0font", 8));
        writeFile(resources / "secret.txt", "secret");
    }
    PlanEditorSchemeHandler handler() const { return {resources / "PlanEditor", resources / "plugins", dir.path() / "Fonts"}; }
};

// The headers are compared as an ordered list, so an extra, missing or reordered header fails the
// comparison.
std::vector<std::pair<std::string, std::string>> headersOf(std::string type, std::string length) {
    return {{"Content-Type", std::move(type)}, {"Content-Length", std::move(length)}, {"Cache-Control", "no-store"}};
}

// The text now on the display's clipboard; absent when it can't be read.
std::optional<std::string> clipboardText() {
    // The callback receives a single pointer, so the flag and the text travel together. The flag
    // is separate because a read can finish without any text.
    struct Read {
        bool done = false;
        std::optional<std::string> text;
    } read;
    auto* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    gdk_clipboard_read_text_async(clipboard, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* read = static_cast<Read*>(data);
        // The finish call returns a newly allocated string that the caller must free, or null when
        // the clipboard holds no readable text.
        if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
            read->text = text;
            g_free(text);
        }
        read->done = true;
    }, &read);
    // A read that never finishes and one that finishes without text both come back as absent.
    if (!runLoopUntil([&] { return read.done; })) return std::nullopt;
    return read.text;
}

void setClipboard(const char* text) { gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), text); }

}  // namespace

TEST(PlanEditorSchemeHandler, ServesTheEditorTheSharedFilesAndTheFonts) {
    EditorFolders folders;
    auto handler = folders.handler();
    // The whole reply is compared, not just its body, so the four ways of asking for the start
    // page, including no address at all, must agree in every field.
    SchemeReply index{200, "text/html; charset=utf-8", "<!doctype html><p>editor</p>", nullptr, {}};
    for (std::optional<std::string> url : {std::optional<std::string>("lumbra-plan://editor/"),
                                           std::optional<std::string>("lumbra-plan://editor"),
                                           std::optional<std::string>("lumbra-plan://editor/index.html"),
                                           std::optional<std::string>()})
        EXPECT_EQ(handler.reply(url), index) << url.value_or("(none)");
    EXPECT_EQ(handler.reply("lumbra-plan://editor/editor.js").body, "// editor");
    EXPECT_EQ(handler.reply("lumbra-plan://editor/_shared/bridge.js").body, "// bridge");
    auto font = handler.reply("lumbra-plan://editor/fonts/Plex.ttf");
    EXPECT_EQ(font.status, 200);
    // Comparing with the file's own bytes shows that the NULs survive; the length of 8 below
    // counts them too.
    EXPECT_EQ(font.body, readFile(folders.dir.path() / "Fonts/Plex.ttf"));
    EXPECT_EQ(font.headers(), headersOf(font.contentType, "8"));
    // %65 is the letter e, so the name decodes to Plex.ttf and must give the same reply as the
    // plain spelling.
    EXPECT_EQ(handler.reply("lumbra-plan://editor/fonts/Pl%65x.ttf"), font);
}

TEST(PlanEditorSchemeHandler, AnswersWhatIsNotInTheEditorWithThePlain404) {
    EditorFolders folders;
    auto missing = SchemeReply::notFound("Not in the plan editor");
    // Several of these would reach a real file if the dots were resolved:
    // fonts/../Lumbra/secret.txt leads from Fonts to the secret, and x/../index.html leads back to
    // the editor's own start page. Even that last one is refused, so dots are rejected rather than
    // tidied. %2E%2E is the same climb in escaped form, and the bare folder names must not be
    // answered as files.
    for (std::string path : {"fonts/../Lumbra/secret.txt", "fonts/%2E%2E/Lumbra/secret.txt", "_shared/../canvas/index.html",
                             "PlanEditor/../index.html", "x/../index.html", "../Lumbra/secret.txt", "fonts/", "_shared/",
                             "fonts", "missing.html", "_shared/missing.js", "fonts/%00.ttf"}) {
        auto reply = folders.handler().reply("lumbra-plan://editor/" + path);
        EXPECT_EQ(reply, missing) << path;
        // The body "Not in the plan editor" is 22 bytes long.
        EXPECT_EQ(reply.headers(), headersOf("text/plain", "22")) << path;
    }
    auto unreadable = folders.handler();
    // With the editor folder absent, even the start page gives the ordinary 404 instead of some
    // other error.
    unreadable.editor = folders.dir.path() / "none";
    EXPECT_EQ(unreadable.reply("lumbra-plan://editor/"), missing);
}

// Ties the handler to the built app: the folders must be the ones the build fills, and the files
// the page needs must really be there.
TEST(PlanEditorSchemeHandler, TheAppsFoldersHoldTheEditorAndTheDesignFonts) {
    auto handler = PlanEditorSchemeHandler::app();
    EXPECT_EQ(handler.editor, buildPath("share/lumbra/Lumbra/PlanEditor"));
    EXPECT_EQ(handler.plugins, buildPath("share/lumbra/Lumbra/plugins"));
    EXPECT_EQ(handler.fonts, LumbraDesign::fontsFolder());
    for (auto file : {"index.html", "editor.js", "editor.css", "markdown.js"})
        EXPECT_TRUE(std::filesystem::is_regular_file(handler.editor / file)) << file;
    EXPECT_EQ(handler.reply("lumbra-plan://editor/fonts/IBMPlexSans-Regular.ttf").status, 200);
}

TEST(PlanEditorPage, OpensOnlyWebAndMailLinksAndStaysOnThePlan) {
    // Pairs of a link as written and the address to open. An accepted address keeps its spelling,
    // so the upper-case one comes back unchanged, while a mail link loses its attach field.
    // Relative links and fragments have no scheme and give nothing.
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> links = {
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"HTTP://EXAMPLE.COM/", "HTTP://EXAMPLE.COM/"},
        {"mailto:team@example.com", "mailto:team@example.com"},
        {"mailto:team@example.com?attach=/home/me/.ssh/id_rsa", "mailto:team@example.com"},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"lumbra-plan://editor/", std::nullopt},
        {"notes/plan.md", std::nullopt},
        {"#section", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, url] : links) EXPECT_EQ(PlanEditorPage::linkURL(text), url) << text.value_or("(none)");

    for (const char* url : {"lumbra-plan://editor/", "lumbra-plan://editor/other.html", "about:srcdoc"})
        EXPECT_TRUE(PageLock::allows(url, PlanEditorSchemeHandler::scheme)) << url;
    // Unlike the link check, the page lock is case-sensitive, so the upper-case scheme is refused.
    // The cast gives the null the same type as the other entries, without which the list has no
    // single element type.
    for (const char* url : {"LUMBRA-PLAN://editor/", "https://example.com/", "about:blank", "lumbra-canvas://canvas/", "editor/",
                            "file:///etc/passwd", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(PageLock::allows(url, PlanEditorSchemeHandler::scheme)) << (url ? url : "(none)");
}

TEST(PlanEditorPage, ActsOnEditsCopiesAndLinksWithTextPayloadsOnly) {
    // GTK has to be running before a page, which is a web view, can be made.
    GtkSession::get();
    PlanEditorPage editor;
    std::vector<std::string> edits, opened;
    editor.onEdit = [&](const std::string& text) { edits.push_back(text); };
    editor.onOpenLink = [&](const std::string& url) { opened.push_back(url); };

    editor.handle(PluginMessage("plan.edit", {{"text", "# Plan\n"}}));
    // Clearing the plan is a real edit, so empty text is reported. The number, the object, the
    // missing payload and the near-miss type after it are not.
    editor.handle(PluginMessage("plan.edit", {{"text", ""}}));
    editor.handle(PluginMessage("plan.edit", {{"text", 3}}));
    editor.handle(PluginMessage("plan.edit", {{"text", JSONValue::object({{"a", 1}})}}));
    editor.handle(PluginMessage("plan.edit"));
    editor.handle(PluginMessage("plan.edited", {{"text", "other"}}));
    EXPECT_EQ(edits, (std::vector<std::string>{"# Plan\n", ""}));

    editor.handle(PluginMessage("plan.open", {{"href", "HTTPS://example.com/x"}}));
    for (JSONValue href : {JSONValue("javascript:alert(1)"), JSONValue("file:///etc/passwd"), JSONValue("data:,x"),
                           JSONValue("relative/page.html"), JSONValue(5)})
        editor.handle(PluginMessage("plan.open", {{"href", href}}));
    // The address is valid but sits under another key than href, so nothing opens.
    editor.handle(PluginMessage("plan.open", {{"url", "https://example.com/"}}));
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://example.com/x"}));

    // Known text goes in first, so a rejected copy that cleared or replaced the clipboard would
    // show.
    setClipboard("what was there");
    editor.handle(PluginMessage("plan.copy", {{"text", 12}}));
    EXPECT_EQ(clipboardText(), "what was there");
    editor.handle(PluginMessage("plan.copy", {{"text", "npm test -- --watch"}}));
    EXPECT_EQ(clipboardText(), "npm test -- --watch");
}

// The editor's real page, from the app's files, driven as the plan pane does.
class PlanEditorPageLive : public testing::Test {
protected:
    void SetUp() override {
        GtkSession::get();
        editor = std::make_unique<PlanEditorPage>();
        // The callbacks are set before the page gets its window and before the wait, so no early
        // report is missed.
        editor->onEdit = [this](const std::string& text) { edits.push_back(text); };
        editor->onOpenLink = [this](const std::string& url) { opened.push_back(url); };
        window = std::make_unique<PageWindow>(editor->page());
        // The tests start once the page has reported ready. The count goes up again on a reload,
        // which the navigation test relies on.
        ASSERT_TRUE(runLoopUntil([&] { return editor->bridge().readyCount.get() == 1; }));
    }
    void TearDown() override {
        // The window was made around the editor's page, so it goes first.
        window.reset();
        editor.reset();
    }

    // Returns after the page has taken the message, so a script run next sees the new text. The
    // helper returns void because a fatal assertion needs that; such a failure leaves the helper,
    // not the calling test.
    void show(const std::string& text, bool markdown) {
        bool sent = false;
        editor->bridge().send(PlanEditorPage::showMessage(key, text, markdown), [&] { sent = true; });
        ASSERT_TRUE(runLoopUntil([&] { return sent; }));
    }
    // Results arrive as JSON, so text carries its quotes: none is compared as "none" with the
    // quotes included. The failure mark has no quotes and can't be mistaken for a text result.
    std::string run(const std::string& script) { return evaluate(editor->page(), script).value_or("(failed)"); }
    std::string uri() const { return webkit_web_view_get_uri(editor->page()); }

    const std::string key = "/project/.lumbra/plans/cart.md";
    std::unique_ptr<PlanEditorPage> editor;
    std::unique_ptr<PageWindow> window;
    // Both lists grow for the whole test, so a wait for size 2 includes what the first step
    // reported.
    std::vector<std::string> edits, opened;
};

TEST_F(PlanEditorPageLive, ShowsThePlanAsADocumentOrAsMarkdownAndReportsEdits) {
    EXPECT_EQ(uri(), "lumbra-plan://editor/");
    std::string plan = "# Cart redesign\n\nSee [the brief](https://example.com/brief) <b>raw</b>.\n\n- [ ] Measure\n- [x] Sketch\n";
    show(plan, false);
    EXPECT_EQ(run("document.querySelector('#document h1').textContent"), "\"Cart redesign\"");
    EXPECT_EQ(run("document.querySelector('#document b')"), "null");  // shown as text, never as markup
    // The Markdown field is not drawn under the document, so it takes no click or key.
    EXPECT_EQ(run("getComputedStyle(document.getElementById('source')).display"), "\"none\"");

    // Ticking a task reports the whole plan with that line changed.
    run("document.querySelector('li.task input').click()");
    ASSERT_TRUE(runLoopUntil([&] { return edits.size() == 1; }));
    // The click hits the first task, Measure. Its box alone changes; the raw markup and the
    // already ticked Sketch line come back byte for byte.
    EXPECT_EQ(edits[0], "# Cart redesign\n\nSee [the brief](https://example.com/brief) <b>raw</b>.\n\n- [x] Measure\n- [x] Sketch\n");

    // Sending the original text again undoes the tick, which is why the next edit is expected to
    // be the plan plus one line with Measure still open.
    show(plan, true);
    EXPECT_EQ(run("document.getElementById('source').value"), JSONValue(plan).compact());
    EXPECT_EQ(run("getComputedStyle(document.getElementById('document')).display"), "\"none\"");
    // Setting a field's value from script fires no input event, so one is dispatched by hand. The
    // \n reaches the page as written and becomes a line break there.
    run(R"(const field = document.getElementById('source'); field.value += '- [ ] Ship\n';
           field.dispatchEvent(new InputEvent('input', {inputType: 'insertText'})); 1)");
    ASSERT_TRUE(runLoopUntil([&] { return edits.size() == 2; }));
    EXPECT_EQ(edits[1], plan + "- [ ] Ship\n");
}

TEST_F(PlanEditorPageLive, FollowsTheThemeAndCopiesCode) {
    show("```sh\nnpm test\n```\n", false);
    // The page draws in the app's own ground and text colours, in either scheme.
    auto drawn = [&] {
        return run("getComputedStyle(document.body).backgroundColor + ' ' + getComputedStyle(document.body).color");
    };
    auto tokens = [](ColorScheme scheme) {
        // Builds the form in which computed styles give opaque colours. A channel of 0.5 becomes
        // 127.5 and rounds to 128.
        auto rgb = [&](const DynamicColor& token) {
            auto c = token.resolve(scheme);
            return "rgb(" + std::to_string(std::lround(c.red * 255)) + ", " + std::to_string(std::lround(c.green * 255)) +
                   ", " + std::to_string(std::lround(c.blue * 255)) + ")";
        };
        return JSONValue(rgb(Palette::ground) + " " + rgb(Palette::text)).compact();
    };
    // Two schemes in a row make at least one of them a real change, whichever the page started in.
    for (auto scheme : {ColorScheme::dark, ColorScheme::light}) {
        bool sent = false;
        editor->setTheme(scheme == ColorScheme::dark, [&] { sent = true; });
        ASSERT_TRUE(runLoopUntil([&] { return sent; }));
        EXPECT_EQ(run("document.documentElement.dataset.scheme"),
                  scheme == ColorScheme::dark ? "\"dark\"" : "\"light\"");
        EXPECT_EQ(drawn(), tokens(scheme));
    }

    // Different text goes in first, so what an earlier test left can't satisfy the wait below.
    setClipboard("before");
    run("document.querySelector('pre button.copy').click()");
    // The copy travels from the page to the app after the click returns, so the clipboard is read
    // repeatedly. The line break before the closing fence is not part of what is copied.
    ASSERT_TRUE(runLoopUntil([&] { return clipboardText() == "npm test"; }));
}

TEST_F(PlanEditorPageLive, LinksGoToTheAppAndThePageNeverLeavesTheEditor) {
    // A fetch from the page sees exactly the three headers.
    auto seen = callAsync(editor->page(), R"(
        const out = [];
        for (const path of ["fonts/IBMPlexSans-Regular.ttf", "missing.html"]) {
            const answer = await fetch("lumbra-plan://editor/" + path);
            const body = await answer.text();
            out.push([answer.status, [...answer.headers].map(h => h[0]).sort().join(","), answer.status == 404 ? body : ""]);
        }
        return JSON.stringify(out);)");
    ASSERT_TRUE(seen);
    // The script returns JSON as text and that text is itself wrapped as JSON, so one parse gives
    // the inner text. The header names were sorted in the page, so their order doesn't matter
    // here.
    EXPECT_EQ(*JSONValue::parse(*seen)->stringIf(),
              R"([[200,"cache-control,content-length,content-type",""],[404,"cache-control,content-length,content-type","Not in the plan editor"]])");

    // A mail link reaches the app without the file a mail program would attach.
    show("[web](https://example.com/) [local](other.html) [script](javascript:void(0)) "
         "[mail](mailto:team@example.com?subject=Hi&attach=/home/me/.ssh/id_rsa)\n",
         false);
    // All four links are clicked in document order. The relative and script ones must add nothing,
    // which leaves the web link first and the mail link second.
    run("for (const link of document.querySelectorAll('a')) link.click()");
    ASSERT_TRUE(runLoopUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/", "mailto:team@example.com?subject=Hi"}));

    // Navigations the page starts itself are cancelled; a last one back to the editor
    // shows the earlier ones were decided.
    std::vector<std::string> started;
    // Records the address of each load that starts. The list is a local, so the handler must be
    // disconnected before the test ends, since the page lives until teardown.
    auto handler = g_signal_connect(editor->page(), "load-changed", G_CALLBACK(+[](WebKitWebView* page, WebKitLoadEvent event, gpointer list) {
                                        if (event == WEBKIT_LOAD_STARTED)
                                            static_cast<std::vector<std::string>*>(list)->push_back(webkit_web_view_get_uri(page));
                                    }), &started);
    run("location.href = 'https://example.com/'; 1");
    // The trailing 1 gives the script a plain result in place of a window object.
    run("window.open('https://example.com/other'); 1");
    // Button 1 is the middle button, which usually asks for a new tab.
    run("document.querySelector('a').dispatchEvent(new MouseEvent('auxclick', {button: 1})); 1");
    run("location.href = 'lumbra-plan://editor/'; 1");
    ASSERT_TRUE(runLoopUntil([&] { return editor->bridge().readyCount.get() == 2; }));
    g_signal_handler_disconnect(editor->page(), handler);
    EXPECT_EQ(started, (std::vector<std::string>{"lumbra-plan://editor/"}));
    EXPECT_EQ(uri(), "lumbra-plan://editor/");
}

// What the page shows can't post to the app: the bridge and the editor's scripts live in
// a script world of their own, out of reach of the page's main world.
TEST_F(PlanEditorPageLive, ThePagesOwnScriptsCantReachTheBridge) {
    show("# Plan\n", true);
    EXPECT_EQ(run("typeof window.corvaneBridge"), "\"undefined\"");
    EXPECT_EQ(run("typeof window.webkit?.messageHandlers?.corvane"), "\"undefined\"");
    // When the handler is missing the lookup throws; the catch swallows that so the test can go on
    // to the genuine edit.
    run(R"(try { window.webkit.messageHandlers.corvane.postMessage(
               JSON.stringify({bridge: 1, type: "plan.edit", payload: {text: "forged"}})); } catch (error) {} 1)");
    // The editor's own report of an edit, which comes after anything posted before it.
    run(R"(const field = document.getElementById('source'); field.value += 'x';
           field.dispatchEvent(new InputEvent('input', {inputType: 'insertText'})); 1)");
    ASSERT_TRUE(runLoopUntil([&] { return !edits.empty(); }, eventWait));
    // The whole list is compared, so a forged edit that got through would appear ahead of this
    // one.
    EXPECT_EQ(edits, (std::vector<std::string>{"# Plan\nx"}));
}

TEST_F(PlanEditorPageLive, EmphasisStaysOutOfLinkAddresses) {
    // Stars and underscores stand inside each address, in a link's label and in plain text. They
    // are emphasis in the last two places and literal characters in the first.
    show("[em](http://x/*y*z*) <https://x/_a_b_> *real* [b *c*](http://x/_d_)\n", false);
    EXPECT_EQ(run("[...document.querySelectorAll('#document a')].map(a => a.getAttribute('href') + ' ' + a.innerHTML).join('|')"),
              "\"http://x/*y*z* em|https://x/_a_b_ https://x/_a_b_|http://x/_d_ b <em>c</em>\"");
    // The selector takes an em directly under the paragraph, which passes over the one inside the
    // third link's label.
    EXPECT_EQ(run("document.querySelector('#document > p > em').textContent"), "\"real\"");
    run("document.querySelector('#document a').click()");
    ASSERT_TRUE(runLoopUntil([&] { return !opened.empty(); }, eventWait));
    // The address reaches the app with its stars as typed, neither removed nor escaped.
    EXPECT_EQ(opened, (std::vector<std::string>{"http://x/*y*z*"}));
}
