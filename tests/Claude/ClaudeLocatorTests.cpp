/*
 * Checks how the claude executable is found and which environment it is given. The search tries
 * fixed paths first and asks the login shell only when none of them fits. FakeShell takes that
 * shell's place through SHELL and leaves a file behind when it runs, so tests can tell an answer
 * that was refused from a shell that was never asked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "Claude/ClaudeLocator.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

using test::ScopedEnv;
using test::TempDir;

void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before the mode is set and the script is run.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A login shell stand-in: notes that it ran, then runs `body`.
struct FakeShell {
    // Must stay ahead of path and ran, which are built from it: members are initialized in the
    // order they are declared.
    TempDir dir;
    std::filesystem::path path = dir / "shell";
    std::filesystem::path ran = dir / "ran";
    explicit FakeShell(const std::string& body) {
        // The note is written before body runs, so a body that fails or hangs still counts as run.
        // Body comes last and thereby decides the exit status.
        writeFile(path, "#!/bin/sh\necho \"$@\" >> '" + ran.string() + "'\n" + body + "\n", 0755);
    }
    bool wasRun() const { return std::filesystem::exists(ran); }
};

// These paths lie outside the isolated home, so a test can't hide them. Tests that need the
// shell's answer skip when one exists.
bool systemClaudeInstalled() {
    return ClaudeLocator::isExecutable("/usr/bin/claude") || ClaudeLocator::isExecutable("/usr/local/bin/claude");
}

TEST(ClaudeLocator, FixedPathsComeFirstInOrderWithoutAShell) {
    test::IsolatedHome home;
    FakeShell shell("echo /bin/true");
    ScopedEnv useShell("SHELL", shell.path.string());
    auto local = home.path() / ".local/bin/claude";
    auto claudeLocal = home.path() / ".claude/local/claude";

    // The path of lower rank is created first, so the result has to change once the higher one
    // appears.
    writeFile(claudeLocal, "#!/bin/sh\n", 0755);
    EXPECT_EQ(ClaudeLocator::find(), claudeLocal);
    writeFile(local, "#!/bin/sh\n", 0755);
    EXPECT_EQ(ClaudeLocator::find(), local);
    EXPECT_FALSE(shell.wasRun());

    // A file the user may not execute, and a folder, are passed over.
    ::chmod(local.c_str(), 0644);
    EXPECT_EQ(ClaudeLocator::find(), claudeLocal);
    std::filesystem::remove(claudeLocal);
    // Folders normally carry execute bits, so a check of permissions alone would accept this one.
    std::filesystem::create_directories(claudeLocal);
    if (systemClaudeInstalled()) GTEST_SKIP() << "a system-wide claude is installed";
    EXPECT_EQ(ClaudeLocator::find(), std::filesystem::path("/bin/true"));
    EXPECT_TRUE(shell.wasRun());
}

TEST(ClaudeLocator, TheShellsAnswerMustBeAnExecutable) {
    if (systemClaudeInstalled()) GTEST_SKIP() << "a system-wide claude is installed";
    test::IsolatedHome home;
    // In turn: text that is no path, a blank line, a failure without output, and a good path
    // spoilt by its exit status.
    for (const char* body : {"echo 'alias claude=\"npx claude\"'", "echo", "exit 1", "echo /bin/true; exit 1"}) {
        FakeShell shell(body);
        ScopedEnv useShell("SHELL", shell.path.string());
        EXPECT_EQ(ClaudeLocator::find(), std::nullopt) << body;
        EXPECT_TRUE(shell.wasRun()) << body;
    }
}

TEST(ClaudeLocator, LoginShellCommandOutput) {
    struct Case {
        const char* body;
        std::optional<std::string> expected;
    };
    // White space is trimmed at both ends only, so the inner space and the inner line feed stay.
    // Nothing but white space counts as no answer, and the byte 377 octal, which is not UTF-8,
    // reads as U+FFFD.
    const Case cases[] = {
        {"printf '  /opt/my claude/bin  \\n\\n'", "/opt/my claude/bin"},
        {"printf '  /opt/claude  \\n'; exit 1", std::nullopt},
        {"printf '\\n \\t\\n'", std::nullopt},
        {"printf 'a\\377b'", "a\uFFFDb"},
        {"printf 'first\\nsecond\\n'", "first\nsecond"},
    };
    for (const auto& c : cases) {
        FakeShell shell(c.body);
        ScopedEnv useShell("SHELL", shell.path.string());
        EXPECT_EQ(ClaudeLocator::runLoginShellCommand("command -v claude"), c.expected) << c.body;
    }
    // The shell is started as a login shell running the one command.
    FakeShell shell("true");
    ScopedEnv useShell("SHELL", shell.path.string());
    ClaudeLocator::runLoginShellCommand("printf %s \"$PATH\"");
    std::ifstream ran(shell.ran);
    std::string line;
    std::getline(ran, line);
    // $PATH is still literal here: the command reaches the shell unexpanded.
    EXPECT_EQ(line, "-l -c printf %s \"$PATH\"");
}

TEST(ClaudeLocator, AShellThatHangsCostsOnlyTheTimeLimit) {
    // The shell leaves a grandchild holding its output open, then hangs itself.
    FakeShell shell("sleep 30 &\nexec sleep 30");
    ScopedEnv useShell("SHELL", shell.path.string());
    EXPECT_EQ(ClaudeLocator::runLoginShellCommand("command -v claude", std::chrono::milliseconds(200)), std::nullopt);

    // A shell that can't be started gives no answer either, just like one that fails.
    ScopedEnv missing("SHELL", "/no/such/shell");
    EXPECT_EQ(ClaudeLocator::runLoginShellCommand("command -v claude"), std::nullopt);
}

TEST(ClaudeLocator, LoginShellFallsBackToThePasswdEntry) {
    ScopedEnv unset("SHELL", std::nullopt);
    EXPECT_FALSE(ClaudeLocator::loginShell().empty());
    ScopedEnv empty("SHELL", "");
    EXPECT_FALSE(ClaudeLocator::loginShell().empty());
    ScopedEnv set("SHELL", "/bin/dash");
    EXPECT_EQ(ClaudeLocator::loginShell(), "/bin/dash");
}

TEST(ClaudeLocator, AsynchronousFindAnswersOnTheMainThread) {
    test::IsolatedHome home;
    auto local = home.path() / ".local/bin/claude";
    writeFile(local, "#!/bin/sh\n", 0755);
    // The outer optional tells whether the callback has come, the inner one whether a path was
    // found.
    std::optional<std::optional<std::filesystem::path>> answer;
    ClaudeLocator::find([&](std::optional<std::filesystem::path> found) { answer = found; });
    // The answer arrives through the main loop, so the loop has to run here.
    ASSERT_TRUE(test::runLoopUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, local);
}

TEST(ClaudeLocator, Environment) {
    // An inherited value must be overwritten with "1", not kept.
    ScopedEnv inherited("LUMBRA", "0");
    ScopedEnv path("PATH", "/agent/bin:/usr/bin:/bin");
    // Only the first equals sign separates name from value.
    ScopedEnv other("LUMBRA_TEST_MARKER", "kept=with=equals");

    auto withShellPATH = ClaudeLocator::environment(std::string("/shell/bin:/usr/bin"));
    EXPECT_EQ(withShellPATH["PATH"], "/shell/bin:/usr/bin");
    EXPECT_EQ(withShellPATH["LUMBRA"], "1");
    EXPECT_EQ(withShellPATH["LUMBRA_TEST_MARKER"], "kept=with=equals");

    auto withoutShellPATH = ClaudeLocator::environment(std::nullopt);
    EXPECT_EQ(withoutShellPATH["PATH"], "/agent/bin:/usr/bin:/bin");
    EXPECT_EQ(withoutShellPATH["LUMBRA"], "1");

    // The login shell's PATH is read once per program run, whoever asks first.
    const auto* first = &ClaudeLocator::loginShellPATH();
    // Compares addresses, since two separate reads could give equal text.
    EXPECT_EQ(&ClaudeLocator::loginShellPATH(), first);
    EXPECT_EQ(ClaudeLocator::environment()["LUMBRA"], "1");
}

}  // namespace
}  // namespace lumbra
