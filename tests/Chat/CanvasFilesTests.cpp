/*
 * Pins down how canvases and their boards are named, sized, listed, created, served and described.
 * The checks on names, sizes, types and prompts pass strings straight in, while the rest build
 * real folders, files and symbolic links in a TempDir and compare what the helpers return with
 * what is on disk. A ProjectFolder roots each canvas under ".lumbra/canvas" in the project; a
 * canvas is a folder there, and its boards are the HTML files inside it. Tables of input and
 * expected result hold most of the edge cases, and a failing row prints its input. Nothing is
 * shared between tests, but within one the order of calls matters, since each created canvas
 * changes the name the next one gets.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(CanvasBoard, RevisionsNamesAndForms) {
    // A revision is an R of either case at the very start, one to four ASCII digits, then at most
    // three letters before the name breaks off. So "R9999ABC" gives 9999, while a fifth digit, a
    // fourth letter ("R1abcd") or a digit after the letters ("R1a2") means no revision at all, not
    // a shorter match. Leading zeros are dropped: "R0003" is 3.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"R1 · Hero.html", 1}, {"r12b-card.html", 12}, {"R0003.html", 3},   {"R10B · Idea.html", 10},
        {"R1", 1},             {"R12345.html", {}},    {"R١٢.html", {}},    {"R1abcd.html", {}}, {"R1a2.html", {}},
        {"Revision.html", {}}, {"R.html", {}},         {"xR1.html", {}},    {"R9999ABC", 9999},
    };
    for (const auto& [file, revision] : cases) EXPECT_EQ(CanvasBoard::revision(file), revision) << file;

    CanvasBoard hero{"R1 · Hero.html", 1440, 900, 12.5};
    EXPECT_EQ(hero.name(), "R1 · Hero");
    EXPECT_EQ(hero.bridgeValue(), JSONValue::object({{"file", "R1 · Hero.html"},
                                                     {"name", "R1 · Hero"},
                                                     {"width", 1440},
                                                     {"height", 900},
                                                     {"modified", 12.5},
                                                     {"revision", 1}}));
    // The bridge has no empty revision: a board whose name carries none is sent as 0, where
    // revision() gives nullopt.
    EXPECT_EQ(CanvasBoard{"notes.html"}.bridgeValue()["revision"], JSONValue(0));
    // Only the four stored fields are encoded. The name and revision follow from the file name, so
    // they go to the bridge but not into the saved form, and decoding still gives back an equal
    // board.
    EXPECT_EQ(encode(hero), JSONValue::object({{"file", "R1 · Hero.html"}, {"width", 1440}, {"height", 900}, {"modified", 12.5}}));
    EXPECT_EQ(decode<CanvasBoard>(encode(hero)), hero);
    // "modified" is missing here; a board must come with it, and no default is filled in.
    EXPECT_THROW(decodeLine<CanvasBoard>(R"({"file":"a.html","width":1,"height":2})"), DecodingError);

    EXPECT_EQ(CanvasFiles::nextRevision({}), 1);
    // One past the highest revision, not the count of boards: 2 and 7 give 8. "notes.html" has no
    // revision and doesn't take part.
    EXPECT_EQ(CanvasFiles::nextRevision({{"R2.html"}, {"R7A.html"}, {"notes.html"}}), 8);
}

TEST(CanvasFiles, SizesFromTheMetaTag) {
    using Size = CanvasFiles::Size;
    // A tag that can't be read gives 1280x800 as a whole, never one side from the tag and one from
    // the default: "9x900" loses its 900 too, because a side needs at least two digits. Each side
    // is capped at 8000 on its own, but there is no lower limit, so "00x00" passes as 0 by 0. The
    // separator is a small x or the × sign, with spaces allowed around the numbers, and the
    // attributes may come in either order.
    const std::vector<std::pair<std::string, Size>> cases = {
        {"<head><title>x</title></head>", {1280, 800}},
        {R"(<meta name="board" content="1440x900">)", {1440, 900}},
        {R"(<meta name='board' content=' 1440 × 900 '>)", {1440, 900}},
        {R"(<META NAME="BOARD" content="1440x900">)", {1440, 900}},
        {R"(<META NAME="BOARD" CONTENT="1440x900">)", {1280, 800}},
        {R"(<meta name="board" content="9x900">)", {1280, 800}},
        {R"(<meta name="board" content="99999x20000">)", {8000, 8000}},
        {R"(<meta name="board" content="00x00">)", {0, 0}},
        {R"(<meta name="board" content="1440X900">)", {1280, 800}},
        {R"(<meta content="1440x900" name="board">)", {1440, 900}},
        {R"(<meta name="viewport" content="1440x900">)", {1280, 800}},
        {"<meta name=\"board\" content=\"١٤٤٠x900\">", {1280, 800}},  // Arabic-Indic digits
    };
    for (const auto& [head, size] : cases) EXPECT_EQ(CanvasFiles::size(head), size) << head;
}

TEST(CanvasFiles, ReadsBoardsFromDisk) {
    TempDir dir;
    test::writeFile(dir / "R10.html", R"(<meta name="board" content="640x480">)");
    test::writeFile(dir / "R2.html", "");
    test::writeFile(dir / "r3.HTM", "");
    test::writeFile(dir / "notes.txt", "");
    test::writeFile(dir / ".hidden.html", "");
    // A tag beyond the first 8192 bytes is not read.
    test::writeFile(dir / "R1 late.html", std::string(8192, ' ') + R"(<meta name="board" content="640x480">)");
    auto boards = CanvasFiles::scan(dir.path());
    std::vector<std::string> files;
    for (auto& b : boards) files.push_back(b.file);
    // Numbers in names sort by value and case is ignored: plain byte order would put R10 before R2
    // and "r3.HTM" last. The text file and the hidden one are left out.
    EXPECT_EQ(files, (std::vector<std::string>{"R1 late.html", "R2.html", "r3.HTM", "R10.html"}));
    EXPECT_EQ(boards[3].width, 640);
    EXPECT_EQ(boards[0].width, 1280);
    // Seconds since 1970. A time counted from a later epoch would come out smaller and fail here.
    EXPECT_GT(boards[3].modified, 1.6e9);
    EXPECT_TRUE(CanvasFiles::scan(dir / "missing").empty());

    // A file that can't be found still yields a board, with the default size and a time of 0, so
    // the caller gets a value and not an error.
    auto gone = CanvasFiles::board(dir / "gone.html");
    EXPECT_EQ(gone, (CanvasBoard{"gone.html", 1280, 800, 0}));
}

TEST(CanvasFiles, SavedComparesBoardLists) {
    // A save is a name that wasn't there before, or a known name with a newer time, as 5.5 after
    // 5. A board that went away is not a save, so the shorter list below gives false.
    std::vector<CanvasBoard> before = {{"a.html", 1, 1, 5}, {"b.html", 1, 1, 6}};
    EXPECT_FALSE(CanvasFiles::saved(before, before));
    EXPECT_TRUE(CanvasFiles::saved({{"a.html", 1, 1, 5}, {"b.html", 1, 1, 6}, {"c.html", 1, 1, 1}}, before));
    EXPECT_TRUE(CanvasFiles::saved({{"a.html", 1, 1, 5.5}, {"b.html", 1, 1, 6}}, before));
    EXPECT_FALSE(CanvasFiles::saved({{"b.html", 1, 1, 6}}, before));
    EXPECT_TRUE(CanvasFiles::saved(before, {}));
    EXPECT_FALSE(CanvasFiles::saved({}, {}));
    // A repeated name: its first occurrence counts.
    EXPECT_FALSE(CanvasFiles::saved({{"a.html", 1, 1, 5}}, {{"a.html", 1, 1, 5}, {"a.html", 1, 1, 9}}));
}

TEST(CanvasFiles, CreatesAndListsCanvases) {
    TempDir dir;
    ProjectFolder project(dir.path());
    EXPECT_TRUE(CanvasFiles::canvases(project).empty());
    // The ends are trimmed and a slash becomes a hyphen, so the name stays a single folder.
    EXPECT_EQ(CanvasFiles::create("  My/Idea \n", project), "My-Idea");
    EXPECT_EQ(CanvasFiles::create("", project), "Canvas");
    // Blank after trimming counts as no name, so it falls back to "Canvas". That is taken by now,
    // and numbering starts at 2. A name the caller typed is numbered in the same way, as the next
    // line shows, so an existing canvas is never handed back as new.
    EXPECT_EQ(CanvasFiles::create(" \t ", project), "Canvas 2");
    EXPECT_EQ(CanvasFiles::create("Canvas", project), "Canvas 3");
    EXPECT_TRUE(fs::is_directory(dir / ".lumbra/canvas/Canvas 3"));
    test::writeFile(dir / ".lumbra/canvas/file.html", "");
    fs::create_directories(dir / ".lumbra/canvas/.hidden");
    fs::create_directory_symlink(dir.path(), dir / ".lumbra/canvas/link");
    // A link is neither listed nor reused as a new canvas.
    EXPECT_EQ(CanvasFiles::create("link", project), "link 2");
    // The plain file and the hidden folder are absent as well. Case is ignored in the order: by
    // bytes, "My-Idea" would come before "link 2".
    EXPECT_EQ(CanvasFiles::canvases(project),
              (std::vector<std::string>{"Canvas", "Canvas 2", "Canvas 3", "link 2", "My-Idea"}));
}

// A project's ".lumbra/canvas", "annotations" or "picks" that is a symbolic link leads
// outside the project: it lists no canvases, its boards are not read, and nothing is
// made or written through it.
TEST(CanvasFiles, LinkedSupportFoldersAreNeverFollowed) {
    TempDir dir, elsewhere;
    ProjectFolder project(dir.path());
    // Something to find: if the link were followed, "Cart" would be listed and its board read.
    test::writeFile(elsewhere / "Cart/R1 Home.html", "<p>outside</p>");
    fs::create_directories(dir / ".lumbra");
    fs::create_directory_symlink(elsewhere.path(), dir / ".lumbra/canvas");
    EXPECT_TRUE(CanvasFiles::canvases(project).empty());
    EXPECT_TRUE(CanvasFiles::scan(CanvasFiles::folder("Cart", project)).empty());
    // folder() only builds the path and accepts the name; the link is refused when the folder is
    // opened, which gives -1.
    EXPECT_EQ(CanvasFiles::openFolder(CanvasFiles::folder("Cart", project)), -1);
    EXPECT_THROW(CanvasFiles::create("New", project), std::runtime_error);
    EXPECT_FALSE(fs::exists(elsewhere / "New"));
    for (auto subfolder : {"annotations", "picks"}) {
        fs::create_directory_symlink(elsewhere.path(), dir / ".lumbra" / subfolder);
        EXPECT_EQ(project.saveNewFile(subfolder, "shot", ".png", "png"), std::nullopt) << subfolder;
    }
    EXPECT_EQ(fs::directory_iterator(elsewhere.path())->path().filename(), "Cart");
    // "Cart" is still the sole entry, so neither create() nor the two attempted pictures left
    // anything behind the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);

    // Real folders: made on the way, names cleaned, never replacing a picture.
    fs::remove(dir / ".lumbra/annotations");
    auto first = project.saveNewFile("annotations", "../up/R1 Home", ".png", "one");
    auto second = project.saveNewFile("annotations", "../up/R1 Home", ".png", "two");
    EXPECT_EQ(first, dir / ".lumbra/annotations/..-up-R1 Home.png");
    EXPECT_EQ(second, dir / ".lumbra/annotations/..-up-R1 Home 2.png");
    EXPECT_EQ(test::readFile(*first), "one");
    EXPECT_EQ(test::readFile(*second), "two");
}

TEST(CanvasFiles, NamesMustBeOnePathComponent) {
    TempDir dir;
    ProjectFolder project(dir.path());
    // The explicit length of 3 keeps the zero byte; built from the bare literal, the string would
    // end at "a".
    for (std::string name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                             std::string("a\0b", 3)}) {
        EXPECT_FALSE(CanvasFiles::isValidName(name));
        EXPECT_THROW(CanvasFiles::folder(name, project), std::invalid_argument);
    }
    EXPECT_THROW(CanvasFiles::create(".", project), std::runtime_error);
    // Trimming comes before the check, so spaces don't hide the two dots. A slash is different:
    // create() turns it into a hyphen, while folder() refuses it.
    EXPECT_THROW(CanvasFiles::create(" .. ", project), std::runtime_error);
    EXPECT_THROW(CanvasFiles::create(std::string("a\0b", 3), project), std::runtime_error);
    EXPECT_EQ(CanvasFiles::folder("Home", project), dir / ".lumbra/canvas/Home/");
}

TEST(CanvasFiles, MapsCanvasURLsInsideTheirFolders) {
    TempDir dir;
    auto canvas = dir / "repo/.lumbra/canvas/Home";
    auto plugins = dir / "plugins";
    fs::create_directories(canvas);
    fs::create_directories(plugins / "canvas");
    fs::create_directories(plugins / "_shared");
    fs::create_directories(dir / "secret");
    test::writeFile(dir / "secret/key.txt", "x");
    fs::create_directory_symlink(dir / "secret", canvas / "out");
    fs::create_symlink(dir / "secret/key.txt", canvas / "key.html");
    fs::create_directories(canvas / "assets");

    using R = CanvasFiles::Resource;
    auto file = [](const fs::path& p) { return R{p}; };
    // The path picks the root: "b/" leads to the open canvas, "_shared/" to the plugins' shared
    // folder, anything else to the canvas plugin, with an empty path giving its index.html.
    // Escapes are decoded before the checks, so "%2e%2e" and "%2f" count as ".." and "/". Any ".."
    // is refused, even in "_shared/../canvas/app.js", which would land back inside the plugins,
    // while "." is simply dropped. Links inside the canvas are refused for folders and files
    // alike. A file need not exist to be mapped: "R1A · Hero.html" is never written here.
    const std::vector<std::pair<std::optional<std::string>, R>> cases = {
        {"lumbra-canvas://canvas/", file(plugins / "canvas/index.html")},
        {"lumbra-canvas://canvas", file(plugins / "canvas/index.html")},
        {"lumbra-canvas://canvas/b/R1A%20%C2%B7%20Hero.html", file(canvas / "R1A · Hero.html")},
        {"lumbra-canvas://canvas/b/assets/./logo.png", file(canvas / "assets/logo.png")},
        {"lumbra-canvas://canvas/b/", R::missing()},
        {"lumbra-canvas://canvas/b/../../x", R::missing()},
        {"lumbra-canvas://canvas/b/%2e%2e/%2E%2E/x", R::missing()},
        {"lumbra-canvas://canvas/b/..%2fHome2/x", R::missing()},
        {"lumbra-canvas://canvas/b/out/key.txt", R::missing()},
        {"lumbra-canvas://canvas/b/key.html", R::missing()},
        {"lumbra-canvas://canvas/b/a%00.html", R::missing()},
        {"lumbra-canvas://canvas/_shared/x.js", file(plugins / "_shared/x.js")},
        {"lumbra-canvas://canvas/_shared/../canvas/app.js", R::missing()},
        {"lumbra-canvas://canvas/app.js", file(plugins / "canvas/app.js")},
        {"lumbra-canvas://canvas/../secret/key.txt", R::missing()},
        {std::nullopt, R::missing()},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(CanvasFiles::resource(url, canvas, plugins), expected) << url.value_or("(none)");

    // Decided from the URL alone: it must lie under "b/" and end in .html or .htm, in either case.
    // The same file name outside "b/" belongs to the plugin and is no board.
    EXPECT_TRUE(CanvasFiles::isBoard("lumbra-canvas://canvas/b/R1.HTML"));
    EXPECT_TRUE(CanvasFiles::isBoard("lumbra-canvas://canvas/b/R1%20x.htm"));
    EXPECT_FALSE(CanvasFiles::isBoard("lumbra-canvas://canvas/b/style.css"));
    EXPECT_FALSE(CanvasFiles::isBoard("lumbra-canvas://canvas/R1.html"));
    EXPECT_FALSE(CanvasFiles::isBoard(std::nullopt));
}

// Every scheme serves a file with the type its extension has on the web, whatever the
// system's own table says (it has none for .wasm); what the web has no type for is the
// system's to name.
TEST(CanvasFiles, ContentTypes) {
    // The last extension decides, in any case: "a.js.map" goes by "map". A missing, empty or
    // unknown extension falls back to plain bytes, "application/octet-stream".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.html", "text/html; charset=utf-8"},
        {"a.HTM", "text/html; charset=utf-8"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.mjs", "text/javascript; charset=utf-8"},
        {"a.json", "application/json; charset=utf-8"},
        {"a.js.map", "application/json; charset=utf-8"},
        {"a.wasm", "application/wasm"},
        {"A.WASM", "application/wasm"},
        {"a.svg", "image/svg+xml"},
        {"a.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.avif", "image/avif"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"a.woff", "font/woff"},
        {"a.woff2", "font/woff2"},
        {"a.ttf", "font/ttf"},
        {"a.otf", "font/otf"},
        {"a.txt", "text/plain; charset=utf-8"},
        {"a.xml", "application/xml"},
        {"a.pdf", "application/pdf"},
        {"a.mp4", "video/mp4"},
        {"a.webm", "video/webm"},
        {"a.mp3", "audio/mpeg"},
        {"a.ogg", "audio/ogg"},
        {"a.wav", "audio/wav"},
        {"a.md", "text/markdown; charset=utf-8"},
        {"README", "application/octet-stream"},
        {"a.", "application/octet-stream"},
        {"a.unknownext", "application/octet-stream"},
    };
    for (const auto& [file, type] : cases) EXPECT_EQ(CanvasFiles::mimeType(file), type) << file;
}

TEST(CanvasFiles, DesignPrompt) {
    // The whole text is compared, since it is what the assistant reads. The number passed in is
    // the revision to write, not the last one present: 3 gives the attribute "3" and the sample
    // names R3A and R3B.
    EXPECT_EQ(CanvasFiles::designPrompt("Home", ".lumbra/canvas/Home", 3),
              "<lumbra-canvas name=\"Home\" folder=\".lumbra/canvas/Home\" revision=\"3\">\n"
              "Design this on the canvas \"Home\": write each idea as a board in .lumbra/canvas/Home/, revision R3 "
              "(\"R3A \u00B7 <idea>.html\", \"R3B \u00B7 <idea>.html\"\u2026). Leave earlier revisions as they are.\n"
              "</lumbra-canvas>");
    // Without the folder's listing: no revision is named, the assistant finds the next.
    EXPECT_EQ(CanvasFiles::designPrompt("Home", ".lumbra/canvas/Home", std::nullopt),
              "<lumbra-canvas name=\"Home\" folder=\".lumbra/canvas/Home\">\n"
              "Design this on the canvas \"Home\": write each idea as a board in .lumbra/canvas/Home/, revision RN, where N "
              "is one past the highest revision among the boards there, or 1 when there are none "
              "(\"RNA \u00B7 <idea>.html\", \"RNB \u00B7 <idea>.html\"\u2026). Leave earlier revisions as they are.\n"
              "</lumbra-canvas>");
    // Attribute values can't break out of the tag.
    EXPECT_TRUE(CanvasFiles::designPrompt("a\"<b>&", ".lumbra/canvas/a\"<b>&", 1)
                    .starts_with("<lumbra-canvas name=\"a&quot;&lt;b&gt;&amp;\" "
                                 "folder=\".lumbra/canvas/a&quot;&lt;b&gt;&amp;\" revision=\"1\">\n"));
}

}  // namespace
}  // namespace lumbra
