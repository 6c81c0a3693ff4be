/*
 * Exercises the listing and copying of the canvases and plans kept under a project's .lumbra
 * folder. Apart from the tests on entries built by hand, each one lays out real files in a
 * temporary folder, lists them with Library::items and compares names, titles, boards or dates.
 * The copy tests hand a listed entry back to Library::copy together with the list of known
 * projects; some alter the entry first, as copy has to check it against that list and the disk
 * again. The listing is sorted by modification time, so a test either sets the times or compares
 * in a way that doesn't depend on them.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Chat/CanvasFiles.h"
#include "Chat/Library.h"
#include "Chat/RepoCheck.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A larger number means an older file. For a folder this has to come after its contents are
// written, because adding a file stamps the folder anew.
void setTime(const fs::path& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

// The id is random on each call, so two projects made for the same path are still different ones.
// The folder need not exist.
Project project(const fs::path& path, std::string name) {
    return Project::make(UUID::random(), std::move(name), path.string(), Date::now());
}

// Gives texts such as "plan:old.md", in the listing's order, so one comparison checks kind, name
// and order together.
std::vector<std::string> ids(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(std::string(LibraryEntry::rawValue(e.kind)) + ":" + e.name);
    return out;
}

TEST(Library, ListsProjectsInOrderNewestFirstWithinEach) {
    TempDir dir;
    auto a = project(dir / "a", "A");
    auto b = project(dir / "b", "B");
    test::writeFile(dir / "a/.lumbra/canvas/Home/R1.html", "");
    // Only the board is dated back; the Home folder itself keeps the present time. Home must still
    // come last of A's entries, which shows that a canvas with boards takes its date from them and
    // not from its folder.
    setTime(dir / "a/.lumbra/canvas/Home/R1.html", 300);
    test::writeFile(dir / "a/.lumbra/plans/old.md", "# Plan: Add dark mode\n");
    setTime(dir / "a/.lumbra/plans/old.md", 200);
    // With no board to go by, the folder's own time counts: 100 seconds ago puts this canvas
    // before the plan at 200 and Home at 300.
    fs::create_directories(dir / "a/.lumbra/canvas/Empty");
    setTime(dir / "a/.lumbra/canvas/Empty", 100);
    test::writeFile(dir / "b/.lumbra/plans/new.md", "no heading");  // newest of all, still after A's
    auto all = Library::items(std::vector<Project>{a, b});
    EXPECT_EQ(ids(all), (std::vector<std::string>{"canvas:Empty", "plan:old.md", "canvas:Home", "plan:new.md"}));
    EXPECT_EQ(all[1].title, "Add dark mode");
    EXPECT_EQ(all[1].shownName(), "Add dark mode");
    EXPECT_EQ(all[3].title, std::nullopt);
    // Without a title the shown name falls back to the file name less its extension.
    EXPECT_EQ(all[3].shownName(), "new");
    EXPECT_TRUE(all[0].url.ends_with("/.lumbra/canvas/Empty/"));
    EXPECT_FALSE(all[0].newestBoard());
    EXPECT_EQ(all[2].modified.unixSeconds(), all[2].boards[0].modified);
    // The id joins project id, kind and name, so entries of the same name in two projects stay
    // apart.
    EXPECT_EQ(all[0].id(), a.id.string() + "/canvas/Empty");
    // A project whose folder is missing lists as empty instead of throwing.
    EXPECT_TRUE(Library::items(project(dir / "none", "N")).empty());

    // Equal dates keep canvases first.
    test::writeFile(dir / "c/.lumbra/plans/p.md", "");
    test::writeFile(dir / "c/.lumbra/canvas/C/R1.html", "");
    // Copies the board's exact stamp onto the plan, since two writes in a row need not get equal
    // times and there would be no tie to test.
    fs::last_write_time(dir / "c/.lumbra/plans/p.md", fs::last_write_time(dir / "c/.lumbra/canvas/C/R1.html"));
    EXPECT_EQ(ids(Library::items(project(dir / "c", "C"))), (std::vector<std::string>{"canvas:C", "plan:p.md"}));
}

// Linux allows any bytes in a file name, but a name that is not UTF-8 can't be named in
// a message: it is left out, and the listing can still be sent.
TEST(Library, LeavesOutNamesThatAreNotUTF8) {
    TempDir dir;
    auto shop = project(dir / "shop", "Shop");
    // The single byte E9 is é in Latin-1 but an incomplete sequence in UTF-8.
    test::writeFile(dir / "shop/.lumbra/plans/caf\xE9.md", "# Bad name\n");
    test::writeFile(dir / "shop/.lumbra/plans/good.md", "# Good\n");
    test::writeFile(dir / "shop/.lumbra/canvas/caf\xE9/R1.html", "");
    // Only the board is dropped here, and its canvas stays. One line up the canvas folder has the
    // bad name, so it goes as a whole although its board's name is fine.
    test::writeFile(dir / "shop/.lumbra/canvas/Home/R1 caf\xE9.html", "");
    test::writeFile(dir / "shop/.lumbra/canvas/Home/R2 Caf\u00E9.html", "");
    auto entries = Library::items(shop);
    auto names = ids(entries);
    // The files are written moments apart, so their order by date isn't what this test is about.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"canvas:Home", "plan:good.md"}));
    for (const auto& entry : entries)
        if (entry.kind == LibraryEntry::Kind::canvas) {
            ASSERT_EQ(entry.boards.size(), 1u);
            EXPECT_EQ(entry.boards[0].file, "R2 Caf\u00E9.html");
        }
    EXPECT_NO_THROW(encode(entries).compact());
}

// The second row shows the rules together: the heading may come after other text and be of a
// deeper level, "plan:" is cut off in whatever letter case, and the white space around the rest is
// trimmed, which leaves "Spaced". When nothing remains after the cut, there is no title rather
// than an empty one.
TEST(Library, PlanTitles) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"# Plan: Add dark mode", "Add dark mode"},
        {"intro\n## plan:  Spaced \t", "Spaced"},
        {"# Plan:", std::nullopt},
        {"#", std::nullopt},
        {"no heading", std::nullopt},
        {"# Keep Case", "Keep Case"},
    };
    for (const auto& [text, title] : cases) {
        // A new folder for each row keeps the listing at exactly one entry.
        TempDir dir;
        test::writeFile(dir / ".lumbra/plans/x.md", text);
        auto entries = Library::items(project(dir.path(), "P"));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].title, title) << text;
    }
}

TEST(Library, ReadsNoMoreOfAFileThanItsPreviewNeeds) {
    TempDir dir;
    auto plans = dir / ".lumbra/plans";
    // Special files where plans and boards should be: each would stall or flood a whole
    // read. They are listed, and nothing is read of them; a link is no plan at all.
    fs::create_directories(plans);
    // Opening a pipe for reading waits until someone opens it for writing, which nobody does here:
    // a listing that tried would hang the test.
    ASSERT_EQ(::mkfifo((plans / "fifo.md").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end. As a link it must be missing from the titles below,
    // while the pipe appears there without a title.
    fs::create_symlink("/dev/zero", plans / "zero.md");
    auto board = dir / ".lumbra/canvas/Home/R1 · Pipe.html";
    fs::create_directories(board.parent_path());
    ASSERT_EQ(::mkfifo(board.c_str(), 0600), 0);
    // A 3 GB plan (sparse) whose heading comes first, and a plan whose heading lies past
    // the preview.
    {
        // The unnamed stream closes at the end of this statement, so the heading is in the file
        // before it is resized.
        std::ofstream(plans / "huge.md") << "# Plan: Huge\n";
        // The shift is done in uintmax_t because 3 << 30, or 3221225472, is too large for an int.
        // The added length is a hole that takes hardly any disk space where the file system
        // supports it.
        fs::resize_file(plans / "huge.md", std::uintmax_t{3} << 30);
    }
    // The heading starts at offset previewBytes, the first byte outside the preview, so it must
    // not be found.
    test::writeFile(plans / "late.md", std::string(Library::previewBytes, '\n') + "# Plan: Late\n");

    auto entries = Library::items(project(dir.path(), "P"));
    // Keyed by name, which makes the comparison independent of dates and also fails on an entry
    // too many, such as zero.md.
    std::map<std::string, std::optional<std::string>> titles;
    for (const auto& entry : entries) titles[entry.name] = entry.title;
    EXPECT_EQ(titles, (std::map<std::string, std::optional<std::string>>{
                          {"Home", std::nullopt},
                          {"fifo.md", std::nullopt},
                          {"huge.md", "Huge"},
                          {"late.md", std::nullopt},
                      }));
    auto canvas = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "Home"; });
    ASSERT_NE(canvas, entries.end());
    ASSERT_EQ(canvas->boards.size(), 1u);
    EXPECT_EQ(canvas->boards[0].file, "R1 · Pipe.html");
}

// A cloned project may carry links where its plans are: neither a linked plan folder nor
// a plan that is a link shows anything of the files they point at.
TEST(Library, LinkedPlansListNothing) {
    TempDir dir;
    // Both link targets hold a proper heading, so following a link would show up as an extra entry
    // with a title.
    test::writeFile(dir / "home/.aws/credentials.md", "# Plan: aws_secret_access_key=abc\n");
    test::writeFile(dir / "shared/plans/other.md", "# Plan: Someone else's\n");
    test::writeFile(dir / "shop/.lumbra/plans/real.md", "# Plan: Real\n");
    fs::create_symlink(dir / "home/.aws/credentials.md", dir / "shop/.lumbra/plans/credentials.md");
    fs::create_directories(dir / "blog/.lumbra");
    // Here the plan folder itself is the link, while the file inside it is an ordinary one:
    // checking the plans alone would not be enough.
    fs::create_directory_symlink(dir / "shared/plans", dir / "blog/.lumbra/plans");

    auto shop = project(dir / "shop", "Shop"), blog = project(dir / "blog", "Blog");
    auto entries = Library::items({shop, blog});
    EXPECT_EQ(ids(entries), (std::vector<std::string>{"plan:real.md"}));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "Real");

    // Nor does a copy land in a linked plan folder.
    EXPECT_THROW(Library::copy(entries[0], blog, {shop, blog}), std::runtime_error);
    // The exception doesn't prove that nothing was written before it, so the place the link leads
    // to is checked as well.
    EXPECT_FALSE(fs::exists(dir / "shared/plans/real.md"));
}

// The number after the R decides first: R1 loses to the R2 boards although its last value, 50, is
// higher. Among those, 20 beats 10, and the tie between R2B and R2C goes to R2B. A name without
// such a number, like notes.html, doesn't win over a numbered board even with the highest value.
TEST(Library, NewestBoard) {
    LibraryEntry entry;
    entry.boards = {{"R1.html", 1, 1, 50}, {"R2A.html", 1, 1, 10}, {"R2B.html", 1, 1, 20}, {"R2C.html", 1, 1, 20},
                    {"notes.html", 1, 1, 99}};
    EXPECT_EQ(entry.newestBoard()->file, "R2B.html");
    entry.boards = {{"notes.html", 1, 1, 5}, {"R1.html", 1, 1, 1}};
    EXPECT_EQ(entry.newestBoard()->file, "R1.html");
}

TEST(Library, ReferenceTexts) {
    Project shop = Project::make(UUID::random(), "Shop", "/Users/p/shop", Date());
    // Built by hand, as the text depends on the entry alone and nothing needs to exist on disk.
    // The URL of a canvas ends in a slash; the path in the text must not.
    LibraryEntry canvas{LibraryEntry::Kind::canvas, shop, "Home", "file:///Users/p/shop/.lumbra/canvas/Home/", Date(),
                        {}, std::nullopt};
    EXPECT_EQ(canvas.reference(),
              "<lumbra-library kind=\"canvas\" name=\"Home\" path=\"/Users/p/shop/.lumbra/canvas/Home\">Use the canvas "
              "\"Home\" from the project Shop: its boards are the HTML files in /Users/p/shop/.lumbra/canvas/Home."
              "</lumbra-library>");
    LibraryEntry plan{LibraryEntry::Kind::plan, shop, "dark.md", "file:///Users/p/shop/.lumbra/plans/dark.md", Date(),
                      {}, "Add \"dark\" <mode> & more"};
    // The title stands in for the file name in both places, but only the attribute is escaped: the
    // same quotes and angle brackets appear unchanged in the sentence after it.
    EXPECT_EQ(plan.reference(),
              "<lumbra-library kind=\"plan\" name=\"Add &quot;dark&quot; &lt;mode&gt; &amp; more\" "
              "path=\"/Users/p/shop/.lumbra/plans/dark.md\">Use the plan \"Add \"dark\" <mode> & more\" from the "
              "project Shop: /Users/p/shop/.lumbra/plans/dark.md.</lumbra-library>");
    // Percent-encoded URL text gives the plain path.
    LibraryEntry spaced{LibraryEntry::Kind::canvas, shop, "A B", "file:///p/.lumbra/canvas/A%20B/", Date(), {}, {}};
    // %20 becomes a space and the closing slash is dropped.
    EXPECT_EQ(spaced.path(), "/p/.lumbra/canvas/A B");
}

TEST(Library, EntryJSON) {
    TempDir dir;
    test::writeFile(dir / ".lumbra/canvas/Home/R1.html", "");
    test::writeFile(dir / ".lumbra/plans/p.md", "# T");
    for (const auto& entry : Library::items(project(dir.path(), "P"))) {
        // Two JSON forms are tried. For the one made with fileCoding only the title's null and the
        // id are compared; the default form has to give back an equal entry.
        auto json = encode(entry, fileCoding);
        EXPECT_EQ(json["title"].isNull(), !entry.title);
        EXPECT_EQ(decode<LibraryEntry>(json, fileCoding).id(), entry.id());
        auto back = decode<LibraryEntry>(encode(entry));
        EXPECT_EQ(back, entry);
    }
    auto json = encode(Library::items(project(dir.path(), "P")).front());
    // A kind that isn't known must be refused, not read as one of the known ones.
    json.mutableObject()->insert_or_assign("kind", "board");
    EXPECT_THROW(decode<LibraryEntry>(json), DecodingError);
}

TEST(Library, CopiesPlansWithFreeNames) {
    TempDir dir;
    auto from = project(dir / "from", "From");
    auto to = project(dir / "to", "To");
    fs::create_directories(dir / "to");
    // The target has to be a repository, or there would be no .git/info/exclude for the check
    // below to read.
    RepoCheck::initialize(dir / "to");
    test::writeFile(dir / "from/.lumbra/plans/x.md", "# X plan");
    auto projects = std::vector<Project>{from, to};
    auto entry = Library::items(from).front();
    EXPECT_EQ(Library::copy(entry, to, projects), "x.md");  // makes the support folder and exclude entry
    EXPECT_TRUE(test::readFile(dir / "to/.git/info/exclude").find(".lumbra/") != std::string::npos);
    // A taken name gets a number before its extension, counting from 2, so earlier copies are not
    // overwritten.
    EXPECT_EQ(Library::copy(entry, to, projects), "x-2.md");
    EXPECT_EQ(Library::copy(entry, to, projects), "x-3.md");
    EXPECT_EQ(test::readFile(dir / "to/.lumbra/plans/x-3.md"), "# X plan");
}

TEST(Library, CopiesCanvasesWithTheirFiles) {
    TempDir dir;
    auto from = project(dir / "from", "From");
    auto to = project(dir / "to", "To");
    test::writeFile(dir / "from/.lumbra/canvas/Home/R1.html", "board");
    test::writeFile(dir / "from/.lumbra/canvas/Home/assets/logo.svg", "svg");
    test::writeFile(dir / "from/.lumbra/canvas/Home/.hidden", "h");
    test::writeFile(dir / "secret.txt", "secret");
    // The target lies outside the canvas, so a copy that followed the link would carry a foreign
    // file's contents into the other project.
    fs::create_symlink(dir / "secret.txt", dir / "from/.lumbra/canvas/Home/link.html");
    auto projects = std::vector<Project>{from, to};
    auto entry = Library::items(from).front();
    EXPECT_EQ(Library::copy(entry, to, projects), "Home");
    EXPECT_EQ(Library::copy(entry, to, projects), "Home 2");
    // The second copy is the one inspected, so the renamed folder must be as complete as the
    // first.
    auto copy = dir / "to/.lumbra/canvas/Home 2";
    EXPECT_EQ(test::readFile(copy / "R1.html"), "board");
    EXPECT_EQ(test::readFile(copy / "assets/logo.svg"), "svg");
    EXPECT_EQ(test::readFile(copy / ".hidden"), "h");
    EXPECT_TRUE(fs::is_symlink(copy / "link.html"));  // copied as a link, not its target's bytes

    // A canvas whose folder vanished still copies, empty.
    fs::remove_all(dir / "from/.lumbra/canvas/Home");
    // The entry was listed before its folder was removed, so it is out of date by now. The name
    // still counts on, because the first two copies are in place.
    EXPECT_EQ(Library::copy(entry, to, projects), "Home 3");
    EXPECT_TRUE(fs::is_empty(dir / "to/.lumbra/canvas/Home 3"));
}

// An entry may come back changed since it was listed, so copy can't take its fields at their word.
// Each variant below alters a genuine entry in one respect and must be refused.
TEST(Library, CopyRefusesEntriesThatAreNoCanvasOrPlanOfTheWorkspace) {
    TempDir dir;
    auto from = project(dir / "from", "From");
    auto to = project(dir / "to", "To");
    test::writeFile(dir / "from/.lumbra/plans/x.md", "x");
    test::writeFile(dir / "home/.ssh/id_ed25519", "key");
    auto plan = Library::items(from).front();

    // Name and URL agree with each other and the project is a known one, but the file isn't in
    // that project's plan folder.
    auto forged = plan;
    forged.url = "file://" + (dir / "home/.ssh/id_ed25519").string();
    forged.name = "id_ed25519";
    // The path is still right; only the id matches no project in the list.
    auto outsider = plan;
    outsider.project.id = UUID::random();
    // The URL text begins with the real plan folder, and only its three steps up lead out to the
    // home folder. Comparing the start of the path would let it through.
    auto climbing = plan;
    climbing.name = "../../../home/.ssh/id_ed25519";
    climbing.url = "file://" + (dir / "from/.lumbra/plans/../../../home/.ssh/id_ed25519").string();
    // The file exists and is a plan, but a plan can't be copied as a canvas.
    auto wrongKind = plan;
    wrongKind.kind = LibraryEntry::Kind::canvas;
    for (const auto& entry : {forged, outsider, climbing, wrongKind}) {
        SCOPED_TRACE(entry.url);
        EXPECT_THROW(Library::copy(entry, to, {from, to}), std::runtime_error);
    }
    // Refusal has to come before the target's folders are made, so not even an empty plan folder
    // may be left behind.
    EXPECT_FALSE(fs::exists(dir / "to/.lumbra/plans"));
    // The entry is genuine here, but the project it comes from is not in the list; knowing the
    // target is not enough.
    EXPECT_THROW(Library::copy(plan, to, {to}), std::runtime_error);

    // A plan that is a link to an outside file is no plan.
    fs::create_symlink(dir / "home/.ssh/id_ed25519", dir / "from/.lumbra/plans/key.md");
    auto linked = plan;
    linked.name = "key.md";
    linked.url = "file://" + (dir / "from/.lumbra/plans/key.md").string();
    EXPECT_THROW(Library::copy(linked, to, {from, to}), std::runtime_error);
    // The unaltered entry goes through with the same target and projects, so the refusals above
    // come from what was changed. It gets the plain name x.md, as none of them left a file there.
    EXPECT_EQ(Library::copy(plan, to, {from, to}), "x.md");
}

}  // namespace
}  // namespace lumbra
