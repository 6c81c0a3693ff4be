#include <gtest/gtest.h>

#include "Chat/CanvasFiles.h"
#include "Pages/BoardGuard.h"
#include "Pages/CanvasSchemeHandler.h"
#include "Pages/PageScheme.h"
#include "Toolbox/PageSupport.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

struct Canvas {
    TempDir dir;
    std::filesystem::path folder = dir.path() / "Cart";
    std::filesystem::path plugins = dir.path() / "plugins";
    Canvas() {
        writeFile(folder / "R2 Hero.HTML", "<!doctype html><html><head><title>Hero</title></head><body>Hi</body></html>");
        writeFile(folder / "shot.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        writeFile(plugins / "canvas/index.html", "<!doctype html><p>canvas page</p>");
        writeFile(plugins / "canvas/canvas.js", "// page");
        writeFile(plugins / "_shared/bridge.js", "// bridge");
        writeFile(dir.path() / "secret.html", "secret");
    }
    CanvasSchemeHandler handler() const { return {folder, plugins}; }
};

}  // namespace

TEST(CanvasSchemeHandler, ServesThePageTheBoardsWithTheGuardAndSharedFiles) {
    Canvas canvas;
    auto handler = canvas.handler();
    std::string page = "<!doctype html><p>canvas page</p>";
    for (std::string url : {"lumbra-canvas://canvas/", "lumbra-canvas://canvas"})
        EXPECT_EQ(handler.reply(url), (SchemeReply{200, "text/html; charset=utf-8", page})) << url;

    auto board = handler.reply("lumbra-canvas://canvas/b/R2%20Hero.HTML");
    EXPECT_EQ(board.status, 200);
    EXPECT_EQ(board.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(board.body, BoardGuard::guarded(readFile(canvas.folder / "R2 Hero.HTML")));
    EXPECT_NE(board.body.find(BoardGuard::tag()), std::string::npos);
    EXPECT_EQ(board.headers()[1], (std::pair<std::string, std::string>{"Content-Length", std::to_string(board.body.size())}));

    auto image = handler.reply("lumbra-canvas://canvas/b/shot.png");
    EXPECT_EQ(image, (SchemeReply{200, "image/png", readFile(canvas.folder / "shot.png")}));
    EXPECT_EQ(handler.reply("lumbra-canvas://canvas/_shared/bridge.js").body, "// bridge");
    EXPECT_EQ(handler.reply("lumbra-canvas://canvas/_shared/bridge.js").contentType.find("; charset=utf-8") !=
                  std::string::npos,
              handler.reply("lumbra-canvas://canvas/_shared/bridge.js").contentType.starts_with("text/"));
    EXPECT_EQ(handler.reply("lumbra-canvas://canvas/canvas.js").body, "// page");
}

TEST(CanvasSchemeHandler, AnswersWhatIsNotOnTheCanvasWithThePlain404) {
    Canvas canvas;
    SchemeReply missing{404, "text/plain", "Not on the canvas"};
    for (std::optional<std::string> url :
         {std::optional<std::string>("lumbra-canvas://canvas/b/../../secret.html"),
          std::optional<std::string>("lumbra-canvas://canvas/b/"), std::optional<std::string>("lumbra-canvas://canvas/b/none.html"),
          std::optional<std::string>("lumbra-canvas://canvas/_shared/"), std::optional<std::string>()}) {
        auto reply = canvas.handler().reply(url);
        EXPECT_EQ(reply, missing) << url.value_or("(none)");
        EXPECT_EQ(reply.headers(), (std::vector<std::pair<std::string, std::string>>{
                                       {"Content-Type", "text/plain"}, {"Content-Length", "17"}, {"Cache-Control", "no-store"}}));
    }
}

TEST(CanvasSchemeHandler, TheAppsPluginsFolderHoldsTheCanvasPage) {
    auto plugins = CanvasSchemeHandler::plugins();
    EXPECT_EQ(plugins, buildPath("share/lumbra/Lumbra/plugins"));
    for (auto file : {"canvas/index.html", "canvas/canvas.js", "canvas/canvas.css", "_shared/bridge.js"})
        EXPECT_TRUE(std::filesystem::is_regular_file(plugins / file)) << file;
}

// A real page asks for files over the scheme; what it sees of each answer.
TEST(CanvasSchemeHandler, APageGetsExactlyTheThreeHeadersFor200And404) {
    GtkSession::get();
    Canvas canvas;
    auto* page = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    PageScheme::serve(page, CanvasFiles::scheme, [handler = canvas.handler()](const auto& url) { return handler.reply(url); });
    bool loaded = false;
    g_signal_connect(page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }), &loaded);
    webkit_web_view_load_uri(page, "lumbra-canvas://canvas/");
    ASSERT_TRUE(runLoopUntil([&] { return loaded; }, std::chrono::seconds(20)));
    EXPECT_EQ(evaluate(page, "document.body.textContent"), "\"canvas page\"");

    auto seen = callAsync(page, R"(
        const out = [];
        for (const path of ["b/R2%20Hero.HTML", "b/missing.html"]) {
            const answer = await fetch("lumbra-canvas://canvas/" + path);
            const body = await answer.text();
            out.push({status: answer.status, headers: [...answer.headers].sort(), length: body.length,
                      guarded: body.includes("<script"), body: answer.status == 404 ? body : ""});
        }
        return JSON.stringify(out);)");
    ASSERT_TRUE(seen);
    auto list = JSONValue::parse(*JSONValue::parse(*seen)->stringIf());
    ASSERT_TRUE(list);
    auto guardedLength = BoardGuard::guarded(readFile(canvas.folder / "R2 Hero.HTML")).size();
    EXPECT_EQ(list->compact(),
              JSONValue::array(
                  {JSONValue::object({{"status", 200},
                                      {"headers", JSONValue::array({JSONValue::array({"cache-control", "no-store"}),
                                                                    JSONValue::array({"content-length", std::to_string(guardedLength)}),
                                                                    JSONValue::array({"content-type", "text/html; charset=utf-8"})})},
                                      {"length", double(guardedLength)},
                                      {"guarded", true},
                                      {"body", ""}}),
                   JSONValue::object({{"status", 404},
                                      {"headers", JSONValue::array({JSONValue::array({"cache-control", "no-store"}),
                                                                    JSONValue::array({"content-length", "17"}),
                                                                    JSONValue::array({"content-type", "text/plain"})})},
                                      {"length", 17},
                                      {"guarded", false},
                                      {"body", "Not on the canvas"}})})
                  .compact());
    g_object_unref(page);
}
