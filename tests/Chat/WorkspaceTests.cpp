/*
 * Checks how projects and chats are stored in one JSON file, and the helpers around it: chat
 * titles, project initials and finding or creating a git repository. Most tests follow one path:
 * save() writes the file, load() reads it back, and content that can't be decoded is copied to a
 * `workspace.unreadable-<seconds>.json` beside it. A load that couldn't keep such a file carries a
 * loadProblem(), which makes a later save() to the same path throw. The WorkspaceCrash tests work
 * as a pair: one starts the other as a child process and kills it in the middle of saving.
 */
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Chat/RepoCheck.h"
#include "Chat/Workspace.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::TempDir;

// `text` must be a valid UUID: the parse result is dereferenced without a check.
UUID uuid(const char* text) { return *UUID::parse(text); }

// Equal on each call, so tests can compare a loaded file with a new sample. The dates are whole
// seconds because the file keeps no fractions, and the quotes in the title and slashes in the path
// exercise the escaping.
Workspace sampleWorkspace() {
    Workspace w;
    w.projects.push_back(Project::make(uuid("11111111-2222-3333-4444-555555555555"), "shop", "/home/p/shop",
                                       *Date::parseISO8601("2024-05-01T10:00:00Z")));
    w.chats.push_back({"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", w.projects[0].id, "Fix \"cart\"",
                       *Date::parseISO8601("2024-05-02T11:00:00Z"), *Date::parseISO8601("2024-05-03T12:00:00Z"), true});
    return w;
}

// Matches by prefix alone and returns the copies in no particular order, so callers check the
// count before they take the first.
std::vector<fs::path> unreadableCopies(const fs::path& folder) {
    std::vector<fs::path> out;
    for (auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("workspace.unreadable-")) out.push_back(entry.path());
    return out;
}

TEST(Workspace, SavesTheExactFileFormAndReadsItBack) {
    TempDir dir;
    auto file = dir / "deep/er/workspace.json";
    auto w = sampleWorkspace();
    w.save(file);
    // Pretty, sorted keys, escaped solidus, upper-case UUIDs, whole-second ISO dates.
    EXPECT_EQ(test::readFile(file), R"({
  "chats": [
    {
      "createdAt": "2024-05-02T11:00:00Z",
      "id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
      "projectID": "11111111-2222-3333-4444-555555555555",
      "started": true,
      "title": "Fix \"cart\"",
      "updatedAt": "2024-05-03T12:00:00Z"
    }
  ],
  "projects": [
    {
      "addedAt": "2024-05-01T10:00:00Z",
      "id": "11111111-2222-3333-4444-555555555555",
      "name": "shop",
      "openedAt": "2024-05-01T10:00:00Z",
      "path": "\/home\/p\/shop"
    }
  ]
})");
    EXPECT_EQ(Workspace::load(file), w);
    // save() made both missing folders itself. The mask leaves the permission bits, and 0700 keeps
    // other users out of the chats.
    struct stat info {};
    ASSERT_EQ(stat((dir / "deep/er").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Fractions of a second are dropped by the file.
    w.chats[0].updatedAt = w.chats[0].updatedAt.adding(0.75);
    // The value in memory still says 12:00:00.75 while the file says 12:00:00, so a workspace with
    // fractions doesn't compare equal to its own reloaded copy.
    w.save(file);
    EXPECT_EQ(Workspace::load(file).chats[0].updatedAt, *Date::parseISO8601("2024-05-03T12:00:00Z"));
}

TEST(Workspace, DefaultLocationFollowsTheDataHome) {
    IsolatedHome home;
    EXPECT_EQ(Workspace::defaultURL(), home.dataHome() / "Lumbra/workspace.json");
    EXPECT_FALSE(fs::exists(home.dataHome() / "Lumbra"));
}

TEST(Workspace, MissingOrUnreadableFileIsEmptyWithoutCopy) {
    TempDir dir;
    EXPECT_EQ(Workspace::load(dir / "workspace.json"), Workspace());
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Unlike broken JSON, a folder gives no content to copy, so the plain load returns an empty
    // workspace and reports no problem.
    fs::create_directory(dir / "folder.json");  // can't be read as a file
    auto loaded = Workspace::load(dir / "folder.json");
    EXPECT_EQ(loaded, Workspace());
    EXPECT_FALSE(loaded.loadProblem());
    EXPECT_TRUE(unreadableCopies(dir.path()).empty());
}

TEST(Workspace, UndecodableFileIsCopiedAsideThenReplacedBySave) {
    // One bad record spoils the whole file: a chat without its fields or a project with an invalid
    // UUID is not skipped while the rest loads.
    const std::vector<std::string> bad = {
        R"({"projects": []})",  // no "chats"
        "not json",
        R"({"projects": [], "chats": [{"id": "x"}]})",
        R"({"projects": [{"id": "nope", "name": "a", "path": "/a", "addedAt": "2024-05-01T10:00:00Z", "openedAt": "2024-05-01T10:00:00Z"}], "chats": []})",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        TempDir dir;
        // The copies are called `workspace.unreadable-` although this file is `state.json`; their
        // name doesn't follow the file's.
        auto file = dir / "state.json";
        test::writeFile(file, text);
        // The copy's name carries the second of the load. Reading the clock on both sides allows
        // for a tick in between: with 1000 before and 1001 after, either number is right.
        auto before = static_cast<long long>(Date::now().unixSeconds());
        auto loaded = Workspace::load(file);
        auto after = static_cast<long long>(Date::now().unixSeconds());
        // Equality looks past unread(): this value has one, as checked below, and still equals an
        // empty workspace.
        EXPECT_EQ(loaded, Workspace());
        EXPECT_FALSE(loaded.loadProblem());
        auto copies = unreadableCopies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        auto name = copies[0].filename().string();
        // stoll stops at the dot of `.json`, so this reads just the digits. Rebuilding the name
        // from the number then shows that nothing else is in it.
        auto seconds = std::stoll(name.substr(std::string("workspace.unreadable-").size()));
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
        EXPECT_EQ(name, "workspace.unreadable-" + std::to_string(seconds) + ".json");
        EXPECT_EQ(test::readFile(copies[0]), text);
        EXPECT_EQ(test::readFile(file), text);  // the file itself stays until the next save
        ASSERT_TRUE(loaded.unread());
        EXPECT_EQ(loaded.unread()->keptAs, copies[0]);

        // Loading again in the same second finds its copy already made.
        EXPECT_FALSE(Workspace::load(file).loadProblem());
        sampleWorkspace().save(file);
        EXPECT_EQ(Workspace::load(file), sampleWorkspace());
    }
}

TEST(Workspace, FileThatCantBeCopiedAsideIsNeverOverwritten) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    auto folder = dir / "ro";
    fs::create_directory(folder);
    auto file = folder / "workspace.json";
    test::writeFile(file, "{broken");
    // The folder can be read and entered but not written: the load sees the broken content and has
    // no place for its copy.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto loaded = Workspace::load(file);
    ASSERT_TRUE(loaded.loadProblem());
    // Write access comes back before the save, so the exception can only come from the problem the
    // load remembered, not from the folder's mode.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_THROW(loaded.save(file), std::runtime_error);
    EXPECT_EQ(test::readFile(file), "{broken");
}

TEST(Workspace, CopyAsideThatClashesWithDifferentContentBlocksTheSave) {
    TempDir dir;
    auto file = dir / "workspace.json";
    test::writeFile(file, "{broken");
    // Occupy the copy's names for the next seconds with other content.
    auto now = static_cast<long long>(Date::now().unixSeconds());
    // The copy is named after the second in which the load runs, so the names for five seconds are
    // taken: starting at 1000, those are 1000 to 1004. The load has to happen within that time. An
    // existing file counts as the copy only if its content is the same.
    for (long long s = now; s < now + 5; ++s)
        test::writeFile(dir / ("workspace.unreadable-" + std::to_string(s) + ".json"), "other");
    auto loaded = Workspace::load(file);
    ASSERT_TRUE(loaded.loadProblem());
    EXPECT_THROW(loaded.save(file), std::runtime_error);
    EXPECT_EQ(test::readFile(file), "{broken");
    // Elsewhere the workspace still saves.
    loaded.save(dir / "other.json");
}

TEST(Workspace, ABrokenFileIsKeptAsideOnceHoweverOftenItIsLoaded) {
    TempDir dir;
    auto file = dir / "workspace.json";
    test::writeFile(file, "{broken");
    // Kept aside by a load long ago; loads now, in other seconds, find it.
    test::writeFile(dir / "workspace.unreadable-1000.json", "{broken");
    // The earlier copy is recognised by its content, since second 1000 is nowhere near the current
    // time. Otherwise each load in a new second would leave one more file.
    for (int i = 0; i < 3; ++i) {
        auto loaded = Workspace::load(file);
        EXPECT_EQ(loaded, Workspace());
        ASSERT_TRUE(loaded.unread());
        EXPECT_EQ(loaded.unread()->keptAs, dir / "workspace.unreadable-1000.json") << "where the person finds it";
    }
    EXPECT_EQ(unreadableCopies(dir.path()), std::vector<fs::path>{dir / "workspace.unreadable-1000.json"});

    // Other broken bytes are kept once more.
    test::writeFile(file, "{broken again");
    EXPECT_FALSE(Workspace::load(file).loadProblem());
    EXPECT_EQ(unreadableCopies(dir.path()).size(), 2u);
}

TEST(Workspace, SpecialFilesAndTrailingBytesAreNoWorkspace) {
    TempDir dir;
    // A FIFO would block the reader for good; /dev/zero would fill its memory.
    auto fifo = dir / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.json");
    // Neither path is a regular file, so the load has to give up before reading and has nothing to
    // copy.
    for (const auto& path : {fifo, dir / "zero.json"}) {
        auto loaded = Workspace::load(path);
        EXPECT_EQ(loaded, Workspace()) << path;
        EXPECT_FALSE(loaded.loadProblem()) << path;
    }
    EXPECT_TRUE(unreadableCopies(dir.path()).empty());

    // Valid JSON followed by a NUL and more is broken, not the workspace before the NUL.
    auto file = dir / "workspace.json";
    sampleWorkspace().save(file);
    // The NUL is built by count because a "\0" literal would convert to an empty string.
    // Everything before it is a complete workspace, so a parser that stopped there would wrongly
    // succeed.
    std::string text = test::readFile(file) + std::string(1, '\0') + "garbage";
    test::writeFile(file, text);
    EXPECT_EQ(Workspace::load(file), Workspace());
    ASSERT_EQ(unreadableCopies(dir.path()).size(), 1u);
    EXPECT_EQ(test::readFile(unreadableCopies(dir.path())[0]), text);
}

// The app, the file's writer, never saves over data it didn't read: a file that is there
// but can't be read is moved aside whole, and only then does a save write a new one.
TEST(Workspace, TheWritersLoadMovesAsideAFileThatIsThereButCantBeRead) {
    auto bigText = sampleWorkspace().fileText();
    // The padding goes in just before the closing brace, as one more member of the top-level
    // object, so the text stays valid JSON and its size is the sole obstacle: 40u << 20 is
    // 41,943,040 bytes against a limit of 33,554,432.
    bigText.insert(bigText.size() - 1, ",\n  \"padding\": \"" + std::string(40u << 20, 'x') + "\"");
    // `make` puts something unreadable at the path it is given; `reason` is the full text that
    // unread() must then report.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a valid 40 MB file", [&](const fs::path& file) { test::writeFile(file, bigText); },
         "it is larger than the 32 MiB Lumbra reads"},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }, "it is a folder"},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "workspace.json";
        c.make(file);
        // A reader (the agent) only reads: the file stays where it is.
        EXPECT_EQ(Workspace::load(file), Workspace());
        // symlink_status looks at the name itself without opening it, so this also works for the
        // FIFO, where opening to read would wait for a writer.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
        EXPECT_TRUE(unreadableCopies(dir.path()).empty());

        // With setAside the load renames instead of copying, so it needs no read access to the
        // content. The name is free afterwards and there is no loadProblem(), which is why the
        // save below may go ahead.
        auto loaded = Workspace::load(file, Workspace::Unreadable::setAside);
        EXPECT_EQ(loaded, Workspace());
        ASSERT_TRUE(loaded.unread());
        EXPECT_EQ(loaded.unread()->reason, c.reason);
        auto copies = unreadableCopies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(loaded.unread()->keptAs, copies[0]);
        EXPECT_FALSE(loaded.loadProblem());
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));

        loaded.update(sampleWorkspace().projects[0]);
        loaded.save(file);
        EXPECT_EQ(Workspace::load(file).projects, sampleWorkspace().projects);
        // Just the big file is compared, as a folder or FIFO can't be read back as text. Its copy
        // is whole although it exceeds the reading limit.
        if (c.reason.starts_with("it is larger")) {
            EXPECT_EQ(test::readFile(copies[0]), bigText);
        }
    }
}

TEST(Workspace, AnUnreadableFileThatCantBeMovedAsideIsNeverReplaced) {
    TempDir dir;
    auto file = dir / "workspace.json";
    fs::create_directory(file);
    auto now = static_cast<long long>(Date::now().unixSeconds());
    // With the names for the next five seconds taken, the move has nowhere to go, and it must not
    // replace what is there. unread() is then set without keptAs, and that combination blocks the
    // save.
    for (long long s = now; s < now + 5; ++s)
        test::writeFile(dir / ("workspace.unreadable-" + std::to_string(s) + ".json"), "other");
    auto loaded = Workspace::load(file, Workspace::Unreadable::setAside);
    ASSERT_TRUE(loaded.unread());
    EXPECT_FALSE(loaded.unread()->keptAs);
    ASSERT_TRUE(loaded.unread()->keepProblem);
    EXPECT_NE(loaded.unread()->keepProblem->find("File exists"), std::string::npos) << *loaded.unread()->keepProblem;
    ASSERT_TRUE(loaded.loadProblem());
    EXPECT_THROW(loaded.save(file), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(file));
}

// Mode 000 refuses only other users than root: the load runs in a child that has
// become user nobody, over a folder nobody owns.
TEST(Workspace, AFileWithoutReadPermissionIsMovedAsideNotOverwritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    auto folder = dir / "data";
    fs::create_directory(folder);
    auto file = folder / "workspace.json";
    sampleWorkspace().save(file);
    auto text = test::readFile(file);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    // Renaming needs write permission on the folder, not on the file. So the folder goes to the
    // other user, and the temp folder above is opened to let that user reach it.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        auto loaded = Workspace::load(file, Workspace::Unreadable::setAside);
        // A failed expectation in the child wouldn't reach the parent's test result, so the
        // outcome travels as an exit code.
        if (!loaded.unread() || loaded.unread()->reason != "Permission denied" || !loaded.unread()->keptAs) _exit(3);
        Workspace saved;
        saved.update(Project::make(UUID::random(), "garden", "/home/p/garden", Date::now()));
        loaded.update(saved.projects[0]);
        loaded.save(file);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody; 3: not set aside";
    // The parent is still root, so it can read the copy in spite of its mode 000.
    auto copies = unreadableCopies(folder);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::readFile(copies[0]), text) << "the data the app couldn't read is all there";
    EXPECT_EQ(Workspace::load(file).projects.size(), 1u);
    EXPECT_EQ(Workspace::load(file).projects[0].name, "garden");
}

TEST(Workspace, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    auto file = dir / "workspace.json";
    sampleWorkspace().save(file);
    auto before = test::readFile(file);
    // A folder where the temp file's name would go can't be written; nor can a file as folder.
    EXPECT_THROW(Workspace().save(dir / "workspace.json/inner.json"), std::runtime_error);
    EXPECT_EQ(test::readFile(file), before);
}

TEST(Workspace, OrdersProjectsAndChatsNewestFirstStably) {
    Workspace w;
    Date t0 = Date::sinceReference(1000);
    auto a = Project::make(UUID::random(), "a", "/a", t0);
    auto b = Project::make(UUID::random(), "b", "/b", t0);
    auto c = Project::make(UUID::random(), "c", "/c", t0.adding(-5));
    // `a` and `b` were opened at the same moment and keep their stored order; `c` is five seconds
    // older and comes last.
    w.update(a);
    w.update(b);
    w.update(c);
    auto names = [](const std::vector<Project>& list) {
        std::string out;
        for (auto& p : list) out += p.name;
        return out;
    };
    EXPECT_EQ(names(w.recentProjects()), "abc");
    c.openedAt = t0.adding(0.001);  // fractions count
    w.update(c);
    EXPECT_EQ(names(w.recentProjects()), "cab");
    EXPECT_EQ(names(w.projects), "abc");  // stored order unchanged by update in place

    auto chat = [&](std::string id, const Project& p, double at) {
        return Chat{std::move(id), p.id, "New chat", t0, t0.adding(at), false};
    };
    w.update(chat("1", a, 0));
    w.update(chat("2", b, 9));
    w.update(chat("3", a, 0));
    w.update(chat("4", a, 1));
    auto ids = [](const std::vector<Chat>& list) {
        std::string out;
        for (auto& c : list) out += c.id;
        return out;
    };
    // Project `a` has chats 1, 3 and 4, updated at 0, 0 and 1 seconds. 4 is newest, and the tie
    // between 1 and 3 keeps stored order, giving 413. Moving chat 1 to 2 seconds then gives 143.
    EXPECT_EQ(ids(w.chatsIn(a.id)), "413");
    EXPECT_EQ(ids(w.chatsIn(UUID::random())), "");
    w.update(chat("1", a, 2));  // existing id: same place, new content
    EXPECT_EQ(ids(w.chats), "1234");
    EXPECT_EQ(ids(w.chatsIn(a.id)), "143");

    // Removing a project also drops chats of projects that aren't stored at all.
    auto ghost = UUID::random();
    w.chats.push_back(Chat{"5", ghost, "x", t0, t0, false});
    w.remove(ghost);
    EXPECT_EQ(ids(w.chats), "1234");
    // Chats 1, 3 and 4 go with their project; chat 2 belongs to `b` and stays.
    w.remove(a.id);
    EXPECT_EQ(ids(w.chats), "2");
    EXPECT_EQ(names(w.projects), "bc");
}

TEST(Chat, TitleFromFirstMessage) {
    // A title holds at most 48 characters; a longer line is cut there, then back to its last space
    // if it has one, and gets an ellipsis. With 40 a's, a space and 9 more letters, the first 48
    // characters end inside the second word, so the 40 a's remain. Empty lines are skipped, but a
    // line of spaces is taken and trims to nothing, hence `New chat`. CR LF is one character and
    // doesn't end the line.
    std::string s48(48, 'a');
    std::string words = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj kkkk";  // > 48
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Fix the cart", "Fix the cart"},
        {"  \tFix the cart \u00A0 \nmore", "Fix the cart"},
        {"", "New chat"},
        {"\n\n\n", "New chat"},
        {"   \nlater text", "New chat"},
        {"\n\nSecond line first", "Second line first"},
        {"line one\r\nstill one", "line one\r\nstill one"},
        {s48, s48},
        {s48 + "b", s48 + "…"},
        {std::string(40, 'a') + " " + std::string(8, 'b') + "c", std::string(40, 'a') + "…"},
        {std::string(47, 'a') + " bbb", std::string(47, 'a') + "…"},
        {std::string(45, 'a') + "  " + "b" + "cc", std::string(45, 'a') + " …"},
        {words, "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii…"},
        // Characters, not bytes or code points: 49 emoji or accented letters are 49 characters.
        {[] { std::string e; for (int i = 0; i < 48; ++i) e += "👍🏽"; return e; }(),
         [] { std::string e; for (int i = 0; i < 48; ++i) e += "👍🏽"; return e; }()},
        {[] { std::string e; for (int i = 0; i < 49; ++i) e += "e\u0301"; return e; }(),
         [] { std::string e; for (int i = 0; i < 48; ++i) e += "e\u0301"; return e + "…"; }()},
    };
    for (const auto& [message, title] : cases) EXPECT_EQ(Chat::titleFrom(message), title) << message;
}

TEST(Project, Initials) {
    // Two or more words give the first character of the first two, and a hyphen separates words.
    // Otherwise the name's first two characters are used, even a space: in `🚀 rocket` the emoji is
    // no word. Upper-casing comes last and may lengthen the text, as `ß` becomes `SS`. A letter
    // with a combining accent counts as one character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"my-app", "MA"},  {"shop", "SH"},        {"_tool", "_T"},       {"x", "X"},
        {"", ""},          {"my cool app", "MC"}, {"straße", "ST"},      {"ß", "SS"},
        {"élan vital", "ÉV"}, {"e\u0301cole", "E\u0301C"}, {"🚀rocket", "🚀R"},
        {"🚀 rocket", "🚀 "}, {"2nd try", "2T"},
    };
    for (const auto& [name, initials] : cases) {
        Project p = Project::make(UUID::random(), name, "/x", Date());
        EXPECT_EQ(p.initials(), initials) << name;
    }
}

TEST(RepoCheck, FindsTheNearestRepositoryRoot) {
    TempDir dir;
    auto repo = dir / "repo";
    fs::create_directories(repo / "a/b/c");
    RepoCheck::initialize(repo);
    EXPECT_TRUE(fs::is_directory(repo / ".git"));
    EXPECT_EQ(RepoCheck::root(repo), repo);
    EXPECT_EQ(RepoCheck::root(repo / "a/b/c"), repo);
    EXPECT_EQ(RepoCheck::root(repo / "a/b/../b/./c"), repo);
    fs::create_directories(dir / "plain");
    EXPECT_EQ(RepoCheck::root(dir / "plain"), std::nullopt);
    // A linked working tree has a ".git" file.
    fs::create_directories(dir / "tree/sub");
    // The folder named here doesn't exist: root() goes by the presence of `.git` and doesn't
    // follow where it points.
    test::writeFile(dir / "tree/.git", "gitdir: /nowhere\n");
    EXPECT_EQ(RepoCheck::root(dir / "tree/sub"), dir / "tree");
}

TEST(RepoCheck, InitializeReportsGitFailure) {
    TempDir dir;
    EXPECT_THROW(RepoCheck::initialize(dir / "does-not-exist"), std::runtime_error);
    // A ".git" that is a plain file makes git refuse.
    test::writeFile(dir / ".git", "garbage");
    EXPECT_THROW(RepoCheck::initialize(dir.path()), std::runtime_error);
}

// The child half of the crash test: saves changing workspaces until it is killed.
TEST(WorkspaceCrash, ChildSavesForever) {
    // The loop below has no end, so an ordinary run must skip this test; the variable is set by
    // the parent alone.
    const char* target = std::getenv("LUMBRA_TEST_SAVER_FILE");
    if (!target) GTEST_SKIP() << "runs only as the crash test's child";
    auto w = sampleWorkspace();
    // Lengths run 0, 37, 74 and so on, wrapping at 4000: save 109 has 4033 % 4000 = 33 letters.
    // Neighbouring saves therefore differ in size.
    for (int i = 0;; ++i) {
        // Sizes vary so a torn write would show as a parse failure.
        w.chats[0].title = std::string(static_cast<std::size_t>((i * 37) % 4000), 'x');
        w.save(target);
        // The signal follows the first completed save, so the parent can't kill a child that has
        // not saved yet.
        if (i == 0) {
            // Tell the parent the loop is running.
            int ready = std::atoi(std::getenv("LUMBRA_TEST_SAVER_READY_FD"));
            if (write(ready, "r", 1) != 1) std::abort();
            close(ready);
        }
    }
}

TEST(WorkspaceCrash, FileAlwaysLoadsAfterSIGKILL) {
    TempDir dir;
    auto file = dir / "workspace.json";
    sampleWorkspace().save(file);
    std::set<std::size_t> titleLengths;
    for (int round = 0; round < 40; ++round) {
        // A plain pipe stays open across exec, so the child can find its write end again by the
        // number in the environment.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            setenv("LUMBRA_TEST_SAVER_FILE", file.c_str(), 1);
            setenv("LUMBRA_TEST_SAVER_READY_FD", std::to_string(ready[1]).c_str(), 1);
            freopen("/dev/null", "w", stdout);
            // Running the test program anew with a filter gives the child a fresh process that
            // executes just the saving test. Its output went to /dev/null above, so it doesn't mix
            // with the parent's.
            execl("/proc/self/exe", "saver", "--gtest_filter=WorkspaceCrash.ChildSavesForever", nullptr);
            _exit(127);
        }
        // The parent has to close its own write end. If it stayed open and the child died early,
        // the read below would wait forever instead of returning 0 and failing the check.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the saver never saved";
        close(ready[0]);
        // Kill at varying points of the save loop.
        usleep(static_cast<useconds_t>((round * 7919) % 20000));
        // The delay before this runs through 0, 7919, 15838 and 3757 microseconds in the first
        // four rounds and stays under 20 milliseconds. SIGKILL can't be caught, so the child gets
        // no chance to finish its write.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped on its own";
        auto loaded = Workspace::load(file);
        ASSERT_FALSE(loaded.loadProblem());
        ASSERT_EQ(loaded.projects, sampleWorkspace().projects) << "round " << round;
        // A torn file would have been copied aside as undecodable, so the absence of copies shows
        // that each round left a complete one.
        ASSERT_TRUE(unreadableCopies(dir.path()).empty()) << "round " << round;
        // With no save after the first, each round would leave length 0. More than one length in
        // the set proves that kills also hit later saves.
        titleLengths.insert(loaded.chats.at(0).title.size());
    }
    // The children really were saving when they died.
    EXPECT_GT(titleLengths.size(), 1u);
}

}  // namespace
}  // namespace lumbra
