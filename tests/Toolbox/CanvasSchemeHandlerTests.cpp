/*
 * Checks what the canvas page's scheme handler answers for a URL: the page and its shared scripts
 * from a plugins folder, and under b/ the contents of one canvas folder, where boards are
 * rewritten to carry a guard script. Several tests ask a CanvasSchemeHandler directly and compare
 * the SchemeReply, whose content is either a body in memory or an opened file. Two load real
 * WebKit views through PageScheme, to see the answers as a page's script does and to check that
 * hanging folders don't hold back others. Links, missing names and oversized boards must give one
 * plain 404.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "Pages/BoardGuard.h"
#include "Pages/CanvasSchemeHandler.h"
#include "Pages/PageScheme.h"
#include "Toolbox/PageSupport.h"
#include "common/HungFolder.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// A canvas folder and a plugins folder on disk, made afresh for a test. The two paths are built
// from dir, so dir has to stay declared before them.
struct Canvas {
    TempDir dir;
    std::filesystem::path folder = dir.path() / "Cart";
    std::filesystem::path plugins = dir.path() / "plugins";
    Canvas() {
        writeFile(folder / "R2 Hero.HTML", "<!doctype html><html><head><title>Hero</title></head><body>Hi</body></html>");
        // The length is given because the bytes include NULs: 8 bytes of signature and 2 NULs make
        // 10, where a plain C string would end at the first NUL and lose the last two.
        writeFile(folder / "shot.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        writeFile(plugins / "canvas/index.html", "<!doctype html><p>canvas page</p>");
        writeFile(plugins / "canvas/canvas.js", "// page");
        writeFile(plugins / "_shared/bridge.js", "// bridge");
        // Lies beside the canvas folder, not in it, so a request that climbs out of the folder has
        // something to find.
        writeFile(dir.path() / "secret.html", "secret");
    }
    CanvasSchemeHandler handler() const { return {folder, plugins}; }
};

// What a reply hands the page: its body, or all of the file it streams.
std::string content(const SchemeReply& reply) {
    // A reply without an open file carries its whole content in body.
    if (!reply.file) return reply.body;
    std::string out(std::size_t(reply.file->size()), '\0');
    // Reading at offset 0 with pread leaves the descriptor's own position alone, so the same reply
    // can be read again. An error or a short read gives a text that no test expects, so it shows
    // as a mismatch and doesn't pass for an empty file.
    auto got = ::pread(reply.file->fd(), out.data(), out.size(), 0);
    return got == ssize_t(out.size()) ? out : "(unreadable)";
}

// A reply as status, type and what it hands the page.
std::tuple<int, std::string, std::string> seen(const SchemeReply& reply) {
    return {reply.status, reply.contentType, content(reply)};
}

}  // namespace

TEST(CanvasSchemeHandler, ServesThePageTheBoardsWithTheGuardAndSharedFiles) {
    Canvas canvas;
    auto handler = canvas.handler();
    std::string page = "<!doctype html><p>canvas page</p>";
    for (std::string url : {"lumbra-canvas://canvas/", "lumbra-canvas://canvas"})
        EXPECT_EQ(seen(handler.reply(url)), std::make_tuple(200, std::string("text/html; charset=utf-8"), page)) << url;

    // The name tests two things at once: %20 has to be decoded to find the file, and the
    // upper-case extension still has to count as a board.
    auto board = handler.reply("lumbra-canvas://canvas/b/R2%20Hero.HTML");
    EXPECT_EQ(board.status, 200);
    EXPECT_EQ(board.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(board.body, BoardGuard::guarded(readFile(canvas.folder / "R2 Hero.HTML")));
    // The comparison above takes its expected text from BoardGuard itself, so it would also hold
    // if guarded() added nothing. This makes sure the tag is really there.
    EXPECT_NE(board.body.find(BoardGuard::tag()), std::string::npos);
    // The length must be that of the guarded body, which is longer than the file on disk. The
    // index relies on Content-Length being the second header.
    EXPECT_EQ(board.headers()[1], (std::pair<std::string, std::string>{"Content-Length", std::to_string(board.body.size())}));

    auto image = handler.reply("lumbra-canvas://canvas/b/shot.png");
    EXPECT_EQ(seen(image), std::make_tuple(200, std::string("image/png"), readFile(canvas.folder / "shot.png")));
    EXPECT_EQ(content(handler.reply("lumbra-canvas://canvas/_shared/bridge.js")), "// bridge");
    // Compares two booleans: the charset is named exactly when the type is a text/ one, whichever
    // type the script is given.
    EXPECT_EQ(handler.reply("lumbra-canvas://canvas/_shared/bridge.js").contentType.find("; charset=utf-8") !=
                  std::string::npos,
              handler.reply("lumbra-canvas://canvas/_shared/bridge.js").contentType.starts_with("text/"));
    EXPECT_EQ(content(handler.reply("lumbra-canvas://canvas/canvas.js")), "// page");
}

TEST(CanvasSchemeHandler, AnswersWhatIsNotOnTheCanvasWithThePlain404) {
    Canvas canvas;
    auto missing = SchemeReply::notFound("Not on the canvas");
    // In turn: a path climbing out of the folder, the boards path with no name, a name that
    // doesn't exist, the shared folder itself, and a request with no URL.
    for (std::optional<std::string> url :
         {std::optional<std::string>("lumbra-canvas://canvas/b/../../secret.html"),
          std::optional<std::string>("lumbra-canvas://canvas/b/"), std::optional<std::string>("lumbra-canvas://canvas/b/none.html"),
          std::optional<std::string>("lumbra-canvas://canvas/_shared/"), std::optional<std::string>()}) {
        auto reply = canvas.handler().reply(url);
        EXPECT_EQ(reply, missing) << url.value_or("(none)");
        // "Not on the canvas" is 17 characters long. The whole list is compared, so an added
        // header or another order fails too.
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
    // The new view has a floating reference. Sinking it makes the test the owner, which is why it
    // is unreferenced at the end.
    auto* page = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    PageScheme::serve(page, CanvasFiles::scheme, [handler = canvas.handler()](const auto& url) { return handler.reply(url); });
    bool loaded = false;
    // The plus turns the lambda into a plain function pointer, as GObject callbacks need. It can
    // capture nothing, so the flag comes in by address. WebKit also reports a failed load as
    // finished, hence the check of the page's text after the wait.
    g_signal_connect(page, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }), &loaded);
    webkit_web_view_load_uri(page, "lumbra-canvas://canvas/");
    ASSERT_TRUE(runLoopUntil([&] { return loaded; }));
    EXPECT_EQ(evaluate(page, "document.body.textContent"), "\"canvas page\"");

    // The page reports each answer as its own script sees it. The body comes back just for the
    // 404; for the board, its length and whether it has a script are enough.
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
    // The script returns JSON text as a string, and that result is itself encoded as JSON, so it
    // is parsed twice: first to get the string, then the list in it.
    auto list = JSONValue::parse(*JSONValue::parse(*seen)->stringIf());
    ASSERT_TRUE(list);
    // This counts bytes, while the page's body.length counts UTF-16 units. The two agree as long
    // as the board and its guard are plain ASCII.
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

// Pages of canvas folders that don't answer (network mounts gone away), more of them
// than the scheme reads at once: each holds back only its own page, and a page of a
// folder that answers loads as ever.
TEST(CanvasSchemeHandler, PagesOfFoldersThatDontAnswerHoldBackNoOtherPage) {
    GtkSession::get();
    constexpr int hungFolders = 6;  // the scheme reads four folders at once
    // Its address is handed to the load-changed callback, so a Page must not move once it has been
    // opened.
    struct Page {
        WebKitWebView* view = nullptr;
        bool loaded = false;
    };
    // Served as a canvas page serves its folder, counting the requests begun.
    auto begun = std::make_shared<std::atomic<int>>(0);
    // The counter is atomic and shared because requests may be answered off the main thread, and
    // each handler keeps its own hold on it.
    auto open = [begun](Page& page, const std::filesystem::path& folder) {
        page.view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
        PageScheme::serve(
            page.view, CanvasFiles::scheme,
            [begun, handler = CanvasSchemeHandler{folder, {}}](const auto& url) {
                // Counted before the reply, which may block for as long as the folder hangs.
                ++*begun;
                return handler.reply(url);
            },
            {}, [folder](const std::string&) { return folder; });
        g_signal_connect(page.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                             if (event == WEBKIT_LOAD_FINISHED) static_cast<Page*>(done)->loaded = true;
                         }), &page);
        webkit_web_view_load_uri(page.view, (std::string(CanvasFiles::boardsBase) + "R1%20Home.html").c_str());
    };
    TempDir scratch;
    std::vector<std::unique_ptr<HungFolder>> hung;
    // Made at its full size at once: growing the vector later would move the pages and leave the
    // callbacks with stale addresses.
    std::vector<Page> stuck(hungFolders);
    for (int i = 0; i < hungFolders; ++i) {
        auto name = "hung" + std::to_string(i);
        hung.push_back(std::make_unique<HungFolder>(scratch / name / "Cart", scratch / (name + "-scratch")));
        // The board is written through the folder's source, not through the path that the page
        // will ask for.
        writeFile(hung.back()->source() / "R1 Home.html", "<!doctype html><h1>Stuck</h1>");
        // Appending an empty name ends the path with a slash.
        open(stuck[std::size_t(i)], scratch / name / "Cart" / "");
    }
    // The folders that don't answer are being read before the page that answers asks.
    ASSERT_TRUE(runLoopUntil([&] { return *begun >= 4; }));

    Page answering;
    writeFile(scratch / "shop/Cart/R1 Home.html", "<!doctype html><h1>Home</h1>");
    open(answering, scratch / "shop/Cart" / "");
    // Well within this: the scheme waits a fifth of a second for each group of folders
    // that don't answer before it reads another.
    EXPECT_TRUE(runLoopUntil([&] { return answering.loaded; }, std::chrono::seconds(20)))
        << "the folders that don't answer held back a page of one that does";
    EXPECT_EQ(evaluate(answering.view, "document.querySelector('h1')?.textContent ?? null"), "\"Home\"");
    // Checked before the release: had a stuck page loaded by now, its folder wasn't hanging and
    // the test would have shown nothing.
    for (const auto& page : stuck) EXPECT_FALSE(page.loaded);

    // Once released, the stuck pages have to finish as well, so their requests were held and not
    // dropped. It also lets the loads end before the views are given up.
    for (auto& folder : hung) folder->release();
    EXPECT_TRUE(runLoopUntil([&] {
        return std::all_of(stuck.begin(), stuck.end(), [](const Page& page) { return page.loaded; });
    }));
    g_object_unref(answering.view);
    for (auto& page : stuck) g_object_unref(page.view);
}

// Files other than boards are streamed from the opened file, never read into memory; a
// board is read whole for its guard, up to a limit past which it is not served.
TEST(CanvasSchemeHandler, StreamsFilesAndReadsBoardsOnlyUpToTheLimit) {
    Canvas canvas;
    // Writes the head, then stretches the file to the wanted size. The added part reads as zeros
    // and needs hardly any disk space where sparse files are supported, so 300 MiB costs little.
    auto sized = [&](const std::string& name, off_t size, const std::string& head) {
        writeFile(canvas.folder / name, head);
        ASSERT_EQ(::truncate((canvas.folder / name).c_str(), size), 0);
    };
    sized("movie.mp4", off_t{300} << 20, "");
    // One byte past the limit, so the board is refused, while the next one stays 4096 bytes below
    // it and is served with its guard.
    sized("huge.html", off_t(CanvasSchemeHandler::boardReadLimit) + 1, "<p>huge</p>");
    sized("large.html", off_t(CanvasSchemeHandler::boardReadLimit) - 4096, "<p>large</p>");
    auto movie = canvas.handler().reply("lumbra-canvas://canvas/b/movie.mp4");
    EXPECT_EQ(movie.status, 200);
    ASSERT_TRUE(movie.file);
    EXPECT_TRUE(movie.body.empty());
    EXPECT_EQ(movie.length(), std::int64_t{300} << 20);
    EXPECT_EQ(movie.headers()[1].second, std::to_string(std::int64_t{300} << 20));
    EXPECT_EQ(canvas.handler().reply("lumbra-canvas://canvas/b/huge.html"), SchemeReply::notFound("Not on the canvas"));
    auto large = canvas.handler().reply("lumbra-canvas://canvas/b/large.html");
    EXPECT_EQ(large.status, 200);
    // A board is rewritten, so its reply is a body in memory, unlike the movie's, which is an open
    // file with an empty body.
    EXPECT_FALSE(large.file);
    EXPECT_NE(large.body.find(BoardGuard::tag()), std::string::npos);
}

// Links in the canvas folder are never followed, also one swapped in while requests
// come: the file served is the one opened beneath the folder.
TEST(CanvasSchemeHandler, ServesNoLinkNotEvenOneSwappedInDuringRequests) {
    Canvas canvas;
    writeFile(canvas.dir / "outside.txt", "secret");
    writeFile(canvas.folder / "inside.txt", "inside");
    std::filesystem::create_symlink(canvas.dir / "outside.txt", canvas.folder / "link.txt");
    // This link stays within the folder, and up/Cart/inside.txt below leads back into it. Both are
    // still refused: what counts is that a link is on the way, not where it ends.
    std::filesystem::create_symlink(canvas.folder / "inside.txt", canvas.folder / "inner.txt");
    std::filesystem::create_directory_symlink(canvas.dir.path(), canvas.folder / "up");
    for (auto name : {"link.txt", "inner.txt", "up/outside.txt", "up/Cart/inside.txt"})
        EXPECT_EQ(canvas.handler().reply(std::string("lumbra-canvas://canvas/b/") + name),
                  SchemeReply::notFound("Not on the canvas"))
            << name;

    // One thread swaps "asset.txt" between a file and a link to the outside file.
    writeFile(canvas.folder / "plain.txt", "inside");
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        // The next version is prepared under another name in the same folder, so the rename
        // replaces asset.txt in one step. After the first round a request finds either the file or
        // the link, never a gap or a half-written copy.
        auto asset = canvas.folder / "asset.txt", next = canvas.folder / ".next";
        for (bool link = false; !stop; link = !link) {
            // Creating a link or copying a file fails if the name is already taken, and an
            // exception leaving this thread would end the whole test program.
            std::filesystem::remove(next);
            if (link)
                std::filesystem::create_symlink(canvas.dir / "outside.txt", next);
            else
                std::filesystem::copy_file(canvas.folder / "plain.txt", next);
            std::filesystem::rename(next, asset);
        }
    });
    int served = 0, leaked = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        auto reply = canvas.handler().reply("lumbra-canvas://canvas/b/asset.txt");
        // A 404 is a right answer here: the link was in place, or the first swap hadn't happened
        // yet.
        if (reply.status != 200) continue;
        ++served;
        // Anything but the inside text counts, so a file that can't be read back is reported as
        // well.
        if (content(reply) != "inside") ++leaked;
    }
    stop = true;
    // Joined before the checks and before the canvas goes: the thread uses its folder, and
    // destroying a thread that is still joinable ends the program.
    swapper.join();
    // Without this the test would pass even if every request had been refused.
    EXPECT_GT(served, 0);
    EXPECT_EQ(leaked, 0) << "of " << served;
}

// A ".lumbra/canvas" that is a link leads outside the project: nothing in it is served.
TEST(CanvasSchemeHandler, ALinkedCanvasFolderServesNothing) {
    TempDir project, elsewhere;
    writeFile(elsewhere / "Cart/R1 Home.html", "<p>outside</p>");
    writeFile(elsewhere / "Cart/shot.png", "png");
    std::filesystem::create_directories(project / ".lumbra");
    std::filesystem::create_directory_symlink(elsewhere.path(), project / ".lumbra/canvas");
    // The plugins path is empty because no page file is asked for. The same handler is used again
    // after the link is gone, so it has to look at the folders anew for each request.
    CanvasSchemeHandler handler{CanvasFiles::folder("Cart", ProjectFolder(project.path())), {}};
    // One board and one other file, since the first is read whole and the second is streamed.
    for (auto name : {"R1%20Home.html", "shot.png"})
        EXPECT_EQ(handler.reply(std::string("lumbra-canvas://canvas/b/") + name), SchemeReply::notFound("Not on the canvas"))
            << name;
    // Through the project's own folders, the same canvas is served.
    std::filesystem::remove(project / ".lumbra/canvas");
    // Removing the link left its target alone. The name now leads through a real folder, and this
    // file's text is the same as the outside one's, so the check shows that it is served, not
    // which copy.
    writeFile(project / ".lumbra/canvas/Cart/shot.png", "png");
    EXPECT_EQ(content(handler.reply("lumbra-canvas://canvas/b/shot.png")), "png");
}
