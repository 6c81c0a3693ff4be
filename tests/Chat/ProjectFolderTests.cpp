/*
 * Checks how a project's `.lumbra` folder is created, kept out of git and used for plan files, and
 * which tool requests count as writes into it. Tests build a fresh TempDir, make it a repository
 * with RepoCheck::initialize where git matters, call ProjectFolder and then look at the disk.
 * prepare() makes the folder and the exclude entry, save() names a file after the plan's heading,
 * and planFiles() and readPlan() find it again. Several tests use symbolic links, because a path
 * that reads as inside the folder may lead elsewhere.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Chat/ProjectFolder.h"
#include "Chat/RepoCheck.h"
#include "Support/Paths.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// git's exit status, run in `folder`.
int git(const fs::path& folder, std::vector<std::string> args) {
    // execv takes pointers to writable strings, so argv points into `program` and the by-value
    // copies in `args`. Both must stay unchanged until the exec, and the null pointer ends the
    // list.
    std::vector<char*> argv;
    std::string program = "/usr/bin/git";
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, so it doesn't flush a second copy of the test program's
        // buffered output. 126 means the folder couldn't be entered, 127 that git couldn't be
        // started.
        if (chdir(folder.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr std::string_view entry = "# Lumbra's canvases and plans\n.lumbra/\n";

TEST(ProjectFolder, ExcludeEntryIsAddedOnce) {
    // A missing file and an empty one end up the same. Content without a final line feed gets one
    // first, or `*.o` and the comment would join into one line. A line counts as the entry after
    // trimming, no-break space included, but `.lumbra` and `/.lumbra/` don't count.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, std::string(entry)},
        {"", std::string(entry)},
        {"*.o", "*.o\n" + std::string(entry)},
        {"*.o\n", "*.o\n" + std::string(entry)},
        {".lumbra/\n", ".lumbra/\n"},
        {"x\n \t.lumbra/\u00A0\ny", "x\n \t.lumbra/\u00A0\ny"},
        {".lumbra\n", ".lumbra\n" + std::string(entry)},
        {"/.lumbra/\n", "/.lumbra/\n" + std::string(entry)},
        // CR LF files are one line by the character rule: the entry goes after one more line feed.
        {"*.o\r\n.lumbra/\r\n", "*.o\r\n.lumbra/\r\n\n" + std::string(entry)},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before.value_or("(missing)"));
        TempDir dir;
        RepoCheck::initialize(dir.path());
        // Git may have made this file from its template; left there, the nullopt case would not
        // test a missing file.
        fs::remove(dir / ".git/info/exclude");
        if (before) test::writeFile(dir / ".git/info/exclude", *before);
        ProjectFolder folder(dir.path());
        folder.prepare();
        EXPECT_TRUE(fs::is_directory(dir / ".lumbra"));
        EXPECT_EQ(test::readFile(dir / ".git/info/exclude"), after);
        folder.prepare();  // idempotent, CR LF files too once the entry is there
        EXPECT_EQ(test::readFile(dir / ".git/info/exclude"), after);
    }
}

TEST(ProjectFolder, ExcludeFileThatIsNoTextIsLeftAlone) {
    TempDir dir;
    RepoCheck::initialize(dir.path());
    // The bytes FF and FE never occur in UTF-8, so this content can't be decoded as text.
    std::string binary = "\xff\xfe*.o\n";
    test::writeFile(dir / ".git/info/exclude", binary);
    ProjectFolder(dir.path()).prepare();
    EXPECT_EQ(test::readFile(dir / ".git/info/exclude"), binary);
    fs::remove(dir / ".git/info/exclude");
    fs::create_directory(dir / ".git/info/exclude");  // can't be read as a file
    ProjectFolder(dir.path()).prepare();
    EXPECT_TRUE(fs::is_directory(dir / ".git/info/exclude"));
}

TEST(ProjectFolder, GitIgnoresTheSupportFolder) {
    TempDir dir;
    RepoCheck::initialize(dir.path());
    // No prepare() comes first: save() alone has to leave the exclude entry behind. `check-ignore
    // -q` exits with 0 for an ignored path and 1 for one that isn't.
    ProjectFolder(dir.path()).save("# Plan: Hello\n");
    // git itself must now see the folder as ignored.
    EXPECT_EQ(git(dir.path(), {"check-ignore", "-q", ".lumbra/plans/hello.md"}), 0);
}

TEST(ProjectFolder, RepositoryWithoutGitGetsNoExclude) {
    TempDir dir;
    ProjectFolder(dir.path()).prepare();
    EXPECT_TRUE(fs::is_directory(dir / ".lumbra"));
    EXPECT_FALSE(fs::exists(dir / ".git"));
}

TEST(ProjectFolder, LinkedWorkingTreeWritesGitsOwnExcludeFile) {
    TempDir dir;
    auto main = dir / "main";
    fs::create_directories(main);
    RepoCheck::initialize(main);
    // The identity is passed along because a commit needs one and the machine may have none set.
    // The empty commit gives `worktree add` something to check out.
    ASSERT_EQ(git(main, {"-c", "user.email=t@t", "-c", "user.name=t", "commit", "-q", "--allow-empty", "-m", "init"}), 0);
    ASSERT_EQ(git(main, {"worktree", "add", "-q", (dir / "linked").string()}), 0);
    // In a linked tree `.git` is a file pointing to the main repository, so `.git/info/exclude`
    // can't exist below it and prepare() has to follow the pointer.
    ASSERT_TRUE(fs::is_regular_file(dir / "linked/.git"));
    ProjectFolder(dir / "linked").prepare();
    // Linked trees share the main repository's exclude file.
    EXPECT_EQ(test::readFile(main / ".git/info/exclude").find(".lumbra/") != std::string::npos, true);
    EXPECT_TRUE(fs::is_directory(dir / "linked/.lumbra"));
}

TEST(ProjectFolder, SymlinkedSupportFolderIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "repo");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "repo/.lumbra");
    ProjectFolder folder(dir / "repo");
    EXPECT_THROW(folder.prepare(), std::runtime_error);
    EXPECT_THROW(folder.save("# x"), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // Now a plan does exist behind the link, so the empty list comes from refusing the link and
    // not from having nothing to list.
    test::writeFile(dir / "elsewhere/plans/x.md", "# x");
    EXPECT_TRUE(folder.planFiles().empty());
    ClaudePermissionRequest write{"r", "Write", JSONValue::object({{"file_path", ".lumbra/plans/x.md"}}), {}, {}};
    EXPECT_FALSE(folder.ownsWrite(write));
}

TEST(ProjectFolder, Slugs) {
    // The slug drops the `Plan:` prefix, goes to lower case and turns each run of characters other
    // than letters and numbers into one hyphen: `Fix: a/b & c` gives `fix-a-b-c`. The long heading
    // loses its seventh word, `page`. `plan` is the fallback when nothing is left or there is no
    // heading, and an indented `#` is no heading.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# Plan: Add dark mode to the settings page", "add-dark-mode-to-the-settings"},
        {"## PLAN:Refactor", "refactor"},
        {"#", "plan"},
        {"# Plan:", "plan"},
        {"no heading\nat all", "plan"},
        {"", "plan"},
        {" # Indented\n# Real one", "real-one"},
        {"# Schritt 2: Übersicht", "schritt-2-übersicht"},
        {"# Fix: a/b & c", "fix-a-b-c"},
        {"intro\n\n#  ÉCOLE  été", "école-été"},
        {"# Ⅻ chapters ½", "ⅻ-chapters-½"},
        {"# 🚀 Launch!", "launch"},
    };
    for (const auto& [plan, slug] : cases) EXPECT_EQ(ProjectFolder::slug(plan), slug) << plan;
}

TEST(ProjectFolder, PlanTitles) {
    // Titles keep their case and spaces, and have no fallback: nullopt means no title. An empty
    // first heading ends the search. CR LF ends a line here, unlike in the exclude file, so
    // `Windows` carries no trailing CR.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"## Plan: Add login\nsteps", "Add login"},
        {"# PLAN:   Ship it", "Ship it"},
        {"intro\n\n#\tTabbed \t\nmore", "Tabbed"},
        {"###\n# Later heading", std::nullopt},  // the first heading decides
        {"# Plan:\n# Later heading", std::nullopt},
        {" # Indented\nplain text", std::nullopt},
        {" # Indented\n# Real one", "Real one"},
        {"no heading\nat all", std::nullopt},
        {"", std::nullopt},
        {"# Plan: Windows\r\nsecond line\r\n", "Windows"},
        {"\r\n# After a blank\r\n", "After a blank"},
        {"# Café \u00e9t\u00e9", "Café \u00e9t\u00e9"},
    };
    for (const auto& [plan, title] : cases) EXPECT_EQ(ProjectFolder::planTitle(plan), title) << plan;
}

TEST(ProjectFolder, SavesAndListsPlans) {
    TempDir dir;
    ProjectFolder folder(dir.path());
    auto first = folder.save("# Plan: Same\none");
    // The file name comes from the heading alone, so the second save overwrites the first plan
    // instead of adding a file.
    auto second = folder.save("# Plan: Same\ntwo");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, folder.planFile("# Plan: Same\nanything"));
    EXPECT_EQ(test::readFile(first), "# Plan: Same\ntwo");
    auto older = folder.save("# Older");
    // Two saves in a row may get equal timestamps; an hour's difference makes the newest-first
    // order certain.
    fs::last_write_time(older, fs::last_write_time(first) - std::chrono::hours(1));
    // None of these three may be listed: the extension's case matters, other extensions don't
    // count, and a leading dot hides a file.
    test::writeFile(folder.plans() / "x.MD", "");
    test::writeFile(folder.plans() / "notes.txt", "");
    test::writeFile(folder.plans() / ".hidden.md", "");
    EXPECT_EQ(folder.planFiles(), (std::vector<fs::path>{first, older}));
    EXPECT_TRUE(ProjectFolder(dir / "none").planFiles().empty());
}

TEST(ProjectFolder, ASavedPlanKeepsTheModeOfTheFileItReplaces) {
    TempDir dir;
    ProjectFolder folder(dir.path());
    auto file = folder.save("# Private");
    // 0600 is narrower than a new file usually gets, so a save that didn't carry the mode over
    // could open a private plan to others.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    folder.save("# Private");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The plan folder is walked from the project through no link, as the canvas folders are.
TEST(ProjectFolder, LinkedPlanFoldersAndPlanFilesAreNoPlans) {
    TempDir dir;
    // The link's target holds a real plan, so the refusals below are about the link, not a missing
    // file. Writes throw; reads and listing answer as if no plan were there.
    test::writeFile(dir / "elsewhere/old.md", "# Plan: Elsewhere\n");
    fs::create_directories(dir / "repo/.lumbra");
    fs::create_directory_symlink(dir / "elsewhere", dir / "repo/.lumbra/plans");
    ProjectFolder linked(dir / "repo");
    EXPECT_TRUE(linked.planFiles().empty());
    EXPECT_THROW(linked.save("# Plan: New"), std::runtime_error);
    EXPECT_THROW(linked.writePlan("old.md", "# Plan: Overwritten\n"), std::runtime_error);
    EXPECT_EQ(linked.readPlan("old.md"), std::nullopt);
    EXPECT_EQ(linked.readPlanHead("old.md", 10), std::nullopt);
    EXPECT_EQ(test::readFile(dir / "elsewhere/old.md"), "# Plan: Elsewhere\n");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/new.md"));

    // A plan file that is a link: not listed, not read; a write replaces the link itself.
    TempDir other;
    ProjectFolder folder(other / "repo");
    auto real = folder.save("# Plan: Real\n");
    test::writeFile(other / "home/.aws/credentials", "secret");
    fs::create_symlink(other / "home/.aws/credentials", folder.plans() / "credentials.md");
    fs::create_symlink(other / "home/.aws", folder.plans() / "folder.md");
    EXPECT_EQ(folder.planFiles(), (std::vector<fs::path>{real}));
    EXPECT_EQ(folder.readPlan("real.md"), "# Plan: Real\n");
    EXPECT_EQ(folder.readPlanHead("real.md", 6), "# Plan");
    // `../plans/real.md` leads to the real plan and is still refused: a plan name is a bare file
    // name, not a path.
    for (const char* name : {"credentials.md", "folder.md", "../plans/real.md", "missing.md"}) {
        EXPECT_EQ(folder.readPlan(name), std::nullopt) << name;
        EXPECT_EQ(folder.readPlanHead(name, 10), std::nullopt) << name;
    }
    folder.writePlan("credentials.md", "# Plan: Mine\n");
    EXPECT_EQ(test::readFile(other / "home/.aws/credentials"), "secret");
    EXPECT_FALSE(fs::is_symlink(folder.plans() / "credentials.md"));
    EXPECT_EQ(folder.readPlan("credentials.md"), "# Plan: Mine\n");

    // ofPlan() goes from a plan's path back to its project. The three paths in the loop lack
    // `.lumbra`, `plans` and the file name in turn, and give nullopt.
    EXPECT_EQ(ProjectFolder::ofPlan(folder.plans() / "real.md")->repo(), other / "repo");
    for (const fs::path& path : {fs::path("/repo/plans/real.md"), fs::path("/repo/.lumbra/real.md"), fs::path("/repo/.lumbra/plans/")})
        EXPECT_FALSE(ProjectFolder::ofPlan(path).has_value()) << path;
}

TEST(ProjectFolder, OwnsWritesInsideTheSupportFolderOnly) {
    TempDir dir;
    fs::create_directories(dir / "repo/.lumbra/canvas");
    // The repository now has two names, so the request's path and the project's own have to be
    // resolved before they are compared.
    fs::create_directory_symlink(dir / "repo", dir / "link");
    ProjectFolder folder(dir / "repo");
    ProjectFolder throughLink(dir / "link");
    auto request = [](std::string tool, JSONValue input) {
        return ClaudePermissionRequest{"r", std::move(tool), std::move(input), {}, {}};
    };
    auto path = [](std::string p) { return JSONValue::object({{"file_path", std::move(p)}}); };
    // Neither this board nor its folder `Home` exists, so the check has to work for a target that
    // is still to be created.
    std::string board = ".lumbra/canvas/Home/R1A · Cards.html";
    std::string absoluteViaLink = (dir / "link" / board).string();

    EXPECT_TRUE(folder.ownsWrite(request("Write", path(board))));
    EXPECT_TRUE(folder.ownsWrite(request("Edit", path(absoluteViaLink))));
    EXPECT_TRUE(throughLink.ownsWrite(request("MultiEdit", path((dir / "repo" / board).string()))));
    EXPECT_FALSE(folder.ownsWrite(request("Bash", path(board))));
    // Relative paths count from the project folder and `..` is resolved first, so `.lumbra/../x`
    // is just `x` in the project. The folder isn't inside itself, and `.lumbra-old` merely shares
    // its first letters.
    EXPECT_FALSE(folder.ownsWrite(request("Edit", path("README.md"))));
    EXPECT_FALSE(folder.ownsWrite(request("Write", path("../other/.lumbra/x"))));
    EXPECT_FALSE(folder.ownsWrite(request("Write", path(".lumbra/../x"))));
    EXPECT_FALSE(folder.ownsWrite(request("Write", path(".lumbra"))));
    EXPECT_FALSE(folder.ownsWrite(request("Write", path(".lumbra-old/x"))));
    EXPECT_FALSE(folder.ownsWrite(request("Write", JSONValue::object({{"content", "x"}}))));
    EXPECT_FALSE(folder.ownsWrite(request("Write", JSONValue::object({{"file_path", 3}}))));
    EXPECT_FALSE(folder.ownsWrite(request("Write", JSONValue("x"))));

    // A link inside the support folder that leads out doesn't make the target ours.
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "repo/.lumbra/canvas/out");
    EXPECT_FALSE(folder.ownsWrite(request("Write", path(".lumbra/canvas/out/x.html"))));
}

TEST(ProjectFolder, CanonicalPath) {
    TempDir dir;
    fs::create_directories(dir / "real/a");
    fs::create_directory_symlink(dir / "real", dir / "tmp");
    auto real = (dir / "real").string();
    // `tmp` is a link and `x/y.html` doesn't exist: the existing part resolves to `real` and the
    // rest is appended unchanged.
    EXPECT_EQ(canonicalPath((dir / "tmp/x/y.html").string()), real + "/x/y.html");
    EXPECT_EQ(canonicalPath((dir / "tmp/a").string()), real + "/a");
    EXPECT_EQ(canonicalPath(""), "");
    EXPECT_EQ(canonicalPath("relative-that-does-not-exist/x"), "relative-that-does-not-exist/x");
}

TEST(ProjectFolder, SystemPromptText) {
    const auto& prompt = ProjectFolder::systemPrompt();
    // Six line feeds and a last line without one make seven lines.
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 6);
    EXPECT_TRUE(prompt.starts_with("You are running inside Lumbra, a desktop app where the person works with you in a "
                                   "project (this git repo). Next to the chat they have a toolbox with a design "
                                   "canvas, a browser and the project's plans."))
        << prompt;
    EXPECT_TRUE(prompt.find("\"R1A \u00B7 Cards.html\", \"R1B \u00B7 Table.html\"") != std::string::npos);
    EXPECT_TRUE(prompt.find("<meta name=\"board\" content=\"1280x800\">") != std::string::npos);
    EXPECT_TRUE(prompt.ends_with("`.lumbra/` is kept out of git; never commit it."));
}

}  // namespace
}  // namespace lumbra
