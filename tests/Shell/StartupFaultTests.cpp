// The real app, with the agent it starts and tools/fake-claude as Claude Code, in a home
// of its own on a virtual display, started over what a bad day leaves behind: a workspace
// file it can't read, an agent that can't start, a copy already running in another
// session, the temporary files of a write that was killed. What the person is told is
// read through the accessibility tree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>

#include "Agent/AgentSocket.h"
#include "App/AppTestSupport.h"
#include "Chat/ProjectFolder.h"
#include "Chat/RepoCheck.h"
#include "Chat/Workspace.h"
#include "common/AccessibilityScript.h"
#include "common/ChildProcess.h"
#include "common/FakeClaude.h"
#include "common/HungFolder.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class StartupFaults : public ::testing::Test {
protected:
    StartupFaults() : display_(home.path()) {
        fs::create_directories(home.path() / ".local/bin");
        fs::create_symlink(FakeClaude::executable(), home.path() / ".local/bin/claude");
    }

    fs::path repository(const std::string& name) const {
        auto folder = home.path() / name;
        fs::create_directories(folder);
        RepoCheck::initialize(folder);
        return folder;
    }

    std::unique_ptr<ChildProcess> startApp(const std::string& log = "app.log") const {
        auto env = display_.accessibleEnvironment();
        env.push_back("LUMBRA_TRACE=1");
        return std::make_unique<ChildProcess>(std::vector<std::string>{buildPath("Lumbra/lumbra").string()}, env,
                                              home.path() / log);
    }

    nlohmann::json drive(const std::string& script, const std::vector<std::string>& args,
                         const std::function<void()>& during = {}) const {
        return runAccessibilityScript(script, args, display_.accessibleEnvironment(), home.path() / "atspi.log",
                                      home.path() / "app.log", during);
    }

    static std::vector<fs::path> keptCopies() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(AgentSocket::dataFolder()))
            if (entry.path().filename().string().starts_with("workspace.unreadable-")) out.push_back(entry.path());
        return out;
    }

    // The workspace of the repository "shop", with its chat "Old idea" when asked for.
    Workspace shopWorkspace(bool withChat) const {
        auto shop = Project::make(UUID::random(), "shop", repository("shop").string(), Date::now());
        Workspace stored;
        stored.projects = {shop};
        if (withChat) stored.chats = {Chat::make(shop.id, UUID::random().lowercase(), "Old idea", Date::now())};
        return stored;
    }

    // Whether `app`'s main thread has ended: the process has ended, or waits for its
    // other threads.
    static bool mainThreadEnded(ChildProcess& app) {
        if (app.waitFor(0ms)) return true;
        auto stat = readFile("/proc/" + std::to_string(app.pid()) + "/stat");
        auto end = stat.rfind(')');
        return end == std::string::npos || stat.compare(end, 3, ") Z") == 0;
    }

    bool logSays(const std::string& log, const std::string& text) const {
        return runLoopUntil([&] { return readFile(home.path() / log).find(text) != std::string::npos; }, eventWait);
    }

    IsolatedHome home;
    FakeClaude claude;
    LaunchedAgents agents;

private:
    VirtualDisplay display_;
};

}  // namespace

// Only a missing file is no workspace: one that is there but can't be read is kept aside,
// the person is told where, and the next save writes beside it.
TEST_F(StartupFaults, AWorkspaceFileThatCantBeReadIsKeptAsideAndTheAlertSaysWhere) {
    auto stored = shopWorkspace(true);
    auto big = stored.fileText();
    big.insert(big.size() - 1, ",\n  \"padding\": \"" + std::string(40u << 20, 'x') + "\"");
    const auto file = Workspace::defaultURL();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
        std::function<void(const fs::path&)> kept;
    };
    const std::vector<Case> cases = {
        {"a valid 40 MB file", [&] { writeFile(file, big); }, "it is larger than the 32 MiB Lumbra reads",
         [&](const fs::path& copy) { EXPECT_EQ(readFile(copy), big); }},
        {"a folder in its place", [&] { fs::create_directories(file / "notes"); }, "it is a folder",
         [](const fs::path& copy) { EXPECT_TRUE(fs::is_directory(copy / "notes")); }},
        {"a damaged file", [&] { writeFile(file, "{\"projects\": [], \"chats\": [{\"id\""); },
         "its contents are damaged",
         [](const fs::path& copy) { EXPECT_EQ(readFile(copy), "{\"projects\": [], \"chats\": [{\"id\""); }},
    };
    auto garden = repository("garden");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file.parent_path());
        c.make();
        auto app = startApp();
        auto seen = drive("tests/Shell/faults_atspi.py", {"alert", "Lumbra couldn't read its workspace file"});
        auto copies = keptCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(seen["alert"], "Lumbra couldn't read its workspace file, " + file.string() + ": " + c.reason +
                                     ". The file is kept as " + copies[0].string() + ", and Lumbra starts empty.");
        EXPECT_EQ(seen["dismissed"], true);

        // A save after that writes a new file and leaves the kept one whole.
        auto added = drive("tests/Shell/shell_atspi.py", {"add-project", garden.string(), "garden"});
        EXPECT_EQ(added["added"], "garden");
        ASSERT_TRUE(runLoopUntil([&] { return Workspace::load(file).projects.size() == 1; }));
        EXPECT_EQ(Workspace::load(file).projects[0].path, garden.string());
        c.kept(copies[0]);
        app.reset();
        fs::remove_all(file);
        fs::remove_all(copies[0]);
    }
}

// The agent can't listen (a folder holds its socket's place): after the first launch the
// person is told why, a message sent meanwhile waits in sight in its chat, and it goes
// once an agent runs.
TEST_F(StartupFaults, AnAgentThatCantStartIsReportedAndTheMessageWaitsInItsChat) {
    shopWorkspace(true).save(Workspace::defaultURL());
    fs::create_directories(AgentSocket::path() / "inside");
    claude.script(R"(init
wait "type":"user"
reply The cart is tidy.
result
)");
    auto gate = home.path() / "waiting-seen";
    auto app = startApp();
    auto seen = drive("tests/Shell/faults_atspi.py",
                      {"waiting", "Lumbra's agent couldn't start", "Tidy the cart", "The cart is tidy.", gate.string()},
                      [&] {
                          // Out of the way once the person has seen the message wait.
                          ASSERT_TRUE(runLoopUntil([&] { return fs::exists(gate); }, eventWait));
                          fs::remove_all(AgentSocket::path());
                      });
    EXPECT_EQ(seen["alert"], "Lumbra's agent couldn't start: its socket's place " + AgentSocket::path().string() +
                                 " is taken by a folder. Lumbra keeps trying, and the messages you send wait in "
                                 "their chat until it runs.");
    EXPECT_EQ(seen["waiting"], true);
    EXPECT_EQ(seen["left"], true);
    EXPECT_EQ(seen["replied"], true);
    agents.note();
}

// Two sessions that share no bus: the second copy finds the first one's lock, says so
// and quits without reading or writing anything.
TEST_F(StartupFaults, ASecondLumbraInAnotherSessionIsRefusedByTheLock) {
    shopWorkspace(false).save(Workspace::defaultURL());
    auto first = startApp();
    ASSERT_TRUE(logSays("app.log", "[app] first frame of the main window")) << readFile(home.path() / "app.log")
        << VirtualDisplay::states();
    auto before = readFile(Workspace::defaultURL());

    fs::create_directories(home.path() / "other-session");
    VirtualDisplay otherSession(home.path() / "other-session");
    auto env = otherSession.environment();
    env.push_back("LUMBRA_TRACE=1");
    ChildProcess second({buildPath("Lumbra/lumbra").string()}, env, home.path() / "second.log");
    ASSERT_TRUE(logSays("second.log", "Lumbra is already running for this user.\n"))
        << readFile(home.path() / "second.log");
    // It says so in a window of its own, too.
    auto windows = home.path() / "windows.txt";
    EXPECT_TRUE(runLoopUntil(
        [&] {
            ChildProcess query({"/usr/bin/xwininfo", "-root", "-tree", "-display", otherSession.display()},
                               environmentWith({}), windows);
            query.waitFor(eventWait);
            bool shown = readFile(windows).find("\"Lumbra\"") != std::string::npos;
            fs::remove(windows);
            return shown;
        }));
    second.signal(SIGTERM);
    auto status = second.waitFor(eventWait);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << readFile(home.path() / "second.log");
    EXPECT_EQ(readFile(home.path() / "second.log").find("workspace loaded"), std::string::npos);
    EXPECT_EQ(readFile(Workspace::defaultURL()), before);
    EXPECT_FALSE(first->waitFor(0ms)) << "the first one runs on";

    // Once the first has gone, a Lumbra starts as usual.
    first.reset();
    auto next = startApp("next.log");
    EXPECT_TRUE(logSays("next.log", "[app] first frame of the main window")) << readFile(home.path() / "next.log");
    agents.note();
}

// A kill in the middle of a save leaves the workspace's temporary file behind; the next
// start removes it, and an agent's that may still be being written stays.
TEST_F(StartupFaults, TemporaryFilesLeftByAKilledWriteAreGoneAtTheNextStart) {
    auto stored = shopWorkspace(false);
    stored.save(Workspace::defaultURL());
    auto app = startApp();
    ASSERT_TRUE(logSays("app.log", "[app] first frame of the main window")) << readFile(home.path() / "app.log")
        << VirtualDisplay::states();
    app->signal(SIGKILL);
    app->waitFor(eventWait);
    auto folder = AgentSocket::dataFolder();
    // What writes killed mid-way leave: the content written so far under a temporary name.
    writeFile(folder / "workspace.json.Xy12Ab", stored.fileText().substr(0, 40));
    writeFile(folder / "agent.pid.A1b2C3", "12");
    fs::last_write_time(folder / "agent.pid.A1b2C3", fs::file_time_type::clock::now() - 5min);
    writeFile(folder / "remote.json.Q9w8E7", "{");  // just begun: it may be the agent's write
    auto restarted = startApp("again.log");
    ASSERT_TRUE(logSays("again.log", "[app] first frame of the main window")) << readFile(home.path() / "again.log");
    EXPECT_TRUE(runLoopUntil(
        [&] { return !fs::exists(folder / "workspace.json.Xy12Ab") && !fs::exists(folder / "agent.pid.A1b2C3"); }));
    EXPECT_TRUE(fs::exists(folder / "remote.json.Q9w8E7"));
    auto projects = Workspace::load(Workspace::defaultURL()).projects;
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].id, stored.projects[0].id);
    agents.note();
}

// A project whose canvas folder doesn't answer (a network mount gone away), chosen in the
// sidebar or open at start: the window shows and answers, the project's chat takes a
// typed line, the toolbox says the folder isn't answering and fills once it answers, and
// Ctrl+Q ends the app while the folder still hangs.
TEST_F(StartupFaults, AProjectWhoseFolderDoesntAnswerHoldsBackOnlyItsToolbox) {
    struct Case {
        const char* name;
        bool openedLast;
        bool released;  // else the app is quit while the folder hangs
    };
    for (const auto& c : {Case{"chosen in the sidebar", false, true}, Case{"open at start", true, false}}) {
        SCOPED_TRACE(c.name);
        auto stored = shopWorkspace(false);
        auto slow = Project::make(UUID::random(), "slow", repository("slow").string(),
                                  Date::now().adding(c.openedLast ? 60.0 : -60.0));
        stored.projects.push_back(slow);
        auto idea = Chat::make(slow.id, UUID::random().lowercase(), "Slow idea", Date::now());
        idea.started = true;  // listed in the sidebar
        stored.chats = {idea};
        stored.save(Workspace::defaultURL());
        // Ended after the folder's server: a thread of the app's in the folder holds it.
        std::unique_ptr<ChildProcess> app;
        TempDir scratch;
        HungFolder hung(ProjectFolder(slow.path).canvases(), scratch.path());
        fs::create_directories(hung.source() / "Board");
        auto gate = scratch / "gate";
        app = startApp();
        auto seen = drive("tests/Shell/faults_atspi.py",
                          {"hung", c.openedLast ? "-" : "slow", "Slow idea", c.released ? gate.string() : "-", "Board"},
                          [&] {
                              if (!c.released) return;
                              // The script makes the gate however its steps went.
                              ASSERT_TRUE(runLoopUntil([&] { return fs::exists(gate); }));
                              hung.release();
                          });
        EXPECT_EQ(seen["notice"], "Waiting for the project folder");
        EXPECT_EQ(seen["typed"], "Still here");
        if (c.released) {
            EXPECT_EQ(seen["tab"], "Board");
            EXPECT_EQ(seen["noticeGone"], true);
        } else {
            EXPECT_EQ(seen["quit"], true);
            // The app's main thread ends at once, its window with it. A thread of its that
            // sits in the folder holds the process itself until the folder answers: the
            // kernel doesn't end a call into a FUSE folder that its server has taken.
            if (seen["quit"] == true) {
                EXPECT_TRUE(runLoopUntil([&] { return mainThreadEnded(*app); }, 30s))
                    << "the app didn't end while its project's folder hung";
            }
        }
        // The app's threads leave the folder once it answers, and the app can be ended.
        hung.release();
        app.reset();
        fs::remove_all(Workspace::defaultURL());
    }
}
