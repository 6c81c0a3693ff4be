// The real app with a real agent (started by the app) and tools/fake-claude as Claude
// Code, driven through the accessibility tree and the X display's keyboard and mouse.
#include <gtest/gtest.h>

#include "App/LiveApp.h"
#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "common/AgentTestClient.h"
#include "common/HungFolder.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// The shell's driver over the app with fake Claude Code.
struct ShellApp : LiveApp {
    ShellApp() : LiveApp({"tests/Shell/shell_atspi.py"}) {}
};

}  // namespace

TEST(ShellAccessibility, CtrlNMakesANewChatInTheSelectedProject) {
    ShellApp app;
    auto seen = app.drive({"new-chat", "shop"});
    EXPECT_EQ(seen["shown"], true);
    auto chats = ShellApp::saved().chats;
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1].projectID, app.shop.id);
    EXPECT_EQ(chats[1].title, "New chat");
    EXPECT_FALSE(chats[1].started);
    EXPECT_TRUE(app.agentServes());
}

// Ctrl+Q quits; Ctrl+W closes the window, the app's last, which ends it too. Either way
// the agent goes on serving.
TEST(ShellAccessibility, CtrlQAndCtrlWEndTheAppAndLeaveTheAgentRunning) {
    for (const char* combo : {"ctrl+q", "ctrl+w"}) {
        SCOPED_TRACE(combo);
        ShellApp app;
        ASSERT_TRUE(app.agentServes());
        auto agent = app.agent();
        ASSERT_TRUE(agent);
        auto seen = app.drive({"key", combo});
        EXPECT_EQ(seen["pressed"], combo);
        auto status = app.ended(eventWait);
        ASSERT_TRUE(status) << "the app is still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_TRUE(LaunchedAgents::isRunningAgent(*agent));
        AgentTestClient client(AgentSocket::path());
        EXPECT_TRUE(client.isReady());
    }
}

TEST(ShellAccessibility, AddProjectAddsTheFolderChosenInTheChooser) {
    ShellApp app;
    auto garden = app.repository("garden");
    // A folder inside the repository adds the whole repository.
    std::filesystem::create_directories(garden / "src");
    auto seen = app.drive({"add-project", (garden / "src").string(), "garden"});
    EXPECT_EQ(seen["chooser"], true);
    EXPECT_EQ(seen["added"], "garden");
    EXPECT_EQ(seen["expanded"], true) << "the new project is the open one";
    EXPECT_EQ(seen["emptyChat"], true);
    auto projects = ShellApp::saved().projects;
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[1].path, garden.string());
    EXPECT_TRUE(std::filesystem::is_directory(garden / ".lumbra"));
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, AChatsContextMenuDeletesIt) {
    ShellApp app;
    auto seen = app.drive({"delete-chat", "Old idea"});
    EXPECT_EQ(seen["menu"], nlohmann::json{"Delete Chat"});
    EXPECT_EQ(seen["gone"], true);
    EXPECT_TRUE(ShellApp::saved().chats.empty());
    EXPECT_EQ(ShellApp::saved().projects.size(), 1u) << "the project stays";
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, EveryControlOfTheWindowAndTheRemoteSheetHasAName) {
    ShellApp app;
    auto seen = app.drive({"unnamed"});
    for (const char* place : {"window", "sheet"}) {
        EXPECT_EQ(seen[place]["unnamed"], nlohmann::json::array()) << place;
        EXPECT_GE(seen[place]["count"], 3) << place;
    }
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, TheBrowserTabNamesEveryControl) {
    ShellApp app;
    auto seen = app.drive({"browser"});
    EXPECT_EQ(seen["found"], (nlohmann::json{"Back", "Forward", "Reload", "Inspect", "Full Screen", "localhost:3000",
                                             "localhost:5173", "localhost:8080", "localhost:4321"}));
    EXPECT_EQ(seen["appearance"].size(), 1u) << seen["appearance"];
    EXPECT_EQ(seen["unnamed"], nlohmann::json::array());
    EXPECT_EQ(seen["fullScreen"], "Exit Full Screen");
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, TheTabStripOpensAndClosesTabsFromItsMenu) {
    ShellApp app;
    auto seen = app.drive({"toolbox"});
    EXPECT_EQ(seen["tabs"], (nlohmann::json{"Browser", "Close Tab"}));
    EXPECT_EQ(seen["menu"], (nlohmann::json{"New Canvas", "Browser", "Library"}));
    EXPECT_EQ(seen["opened"], (nlohmann::json{"Browser", "Close Tab", "Library", "Close Tab"}));
    EXPECT_EQ(seen["closed"], true);
    EXPECT_EQ(seen["browser"], true);
    EXPECT_EQ(seen["unnamed"], nlohmann::json::array());
}

// Every switch of project makes the toolbox's strip anew over the project's toolbox: the
// add menu of "shop", after "garden" and "shop" again were clicked, opens with its items,
// and the app runs on with nothing to complain of (GTK's criticals end it in these tests).
TEST(ShellAccessibility, TheAddMenuOpensAfterTheProjectsWereSwitchedToAndFro) {
    LiveApp app({.driver = "tests/Shell/shell_atspi.py",
                 .prepare = [](const std::filesystem::path& shop) { CanvasFiles::create("Home", ProjectFolder(shop)); },
                 .otherProjects = {"garden"}});
    auto seen = app.drive({"switch", "shop", "garden"});
    EXPECT_EQ(seen["menu"], (nlohmann::json{"New Canvas", "Browser", "Library"}));
    EXPECT_FALSE(app.ended(0ms)) << "the app ended";
}

// A project chosen while its canvas folder hangs, then left for another: its strip goes,
// and the listing that strip asked for comes once the folder answers. The app runs on
// with nothing to complain of, and the project, chosen again, shows its canvas and opens
// its add menu.
TEST(ShellAccessibility, AProjectLeftWhileItsFolderHangsAnswersLaterWithNothingToComplainOf) {
    // Ended after the app: a thread of the app's in the folder holds it.
    TempDir scratch;
    std::unique_ptr<HungFolder> hung;
    LiveApp app({.driver = "tests/Shell/shell_atspi.py",
                 .prepare =
                     [&](const std::filesystem::path& shop) {
                         auto slow = shop.parent_path() / "slow";
                         hung = std::make_unique<HungFolder>(ProjectFolder(slow).canvases(), scratch.path());
                         std::filesystem::create_directories(hung->source() / "Board");
                     },
                 .otherProjects = {"garden", "slow"}});
    auto gate = scratch.path() / "gate";
    auto seen = app.drive({"leave-hung", "shop", "slow", "garden", gate.string(), "Board"}, [&] {
        ASSERT_TRUE(runLoopUntil([&] { return std::filesystem::exists(gate); }));
        hung->release();
    });
    EXPECT_EQ(seen["notice"], "Waiting for the project folder");
    EXPECT_EQ(seen["tab"], "Board");
    EXPECT_EQ(seen["menu"], (nlohmann::json{"New Canvas", "Browser", "Library"}));
    EXPECT_EQ(seen["back"], true);
    EXPECT_FALSE(app.ended(0ms)) << "the app ended";
    hung->release();
    app.quit();
}

// The Toolbox commands act on the selected project's toolbox, by their keys and from the
// main menu, whose full-screen item names what it will do; "Remote Control…" shows the
// sheet. With no project the toolbox commands do nothing, full screen still acts.
TEST(ShellAccessibility, TheToolboxCommandsActOnTheSelectedProjectAndOnNothingWithoutOne) {
    ShellApp app;
    auto canvases = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(ProjectFolder(app.shop.url()).canvases(), error))
            names.push_back(entry.path().filename().string());
        return names;
    };
    auto seen = app.drive({"commands"});
    EXPECT_EQ(seen["tabs"], (nlohmann::json{"Canvas", "Library"}));
    EXPECT_EQ(seen["toolboxMenu"], (nlohmann::json{"New Canvas", "Browser", "Library", "Full Screen"}));
    EXPECT_EQ(seen["fullScreen"], true);
    EXPECT_EQ(seen["fullScreenMenu"], (nlohmann::json{"New Canvas", "Browser", "Library", "Exit Full Screen"}));
    EXPECT_EQ(seen["exited"], true);
    EXPECT_EQ(seen["remote"], "Remote Control");
    EXPECT_EQ(seen["dismissed"], true);
    EXPECT_EQ(seen["removedFullScreen"], true);
    EXPECT_EQ(seen["removedTabs"], nlohmann::json::array());
    EXPECT_EQ(seen["placeholder"], true);
    EXPECT_EQ(canvases(), std::vector<std::string>{"Canvas"}) << "only the command with a project made one";
    EXPECT_TRUE(ShellApp::saved().projects.empty());
}

TEST(ShellAccessibility, AChatStartedInAnotherClientShowsWorkingThenAskingDots) {
    ShellApp app;
    // The permission request waits until the driver has seen the chat working.
    auto seenWorking = app.home.path() / "seen-working";
    app.claude.script(R"(init
wait "type":"user"
reply Looking at the cart
wait-file )" + seenWorking.string() + R"(
print {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}
await-response perm-1
)");
    auto other = Chat::make(app.shop.id, UUID::random().lowercase(), "New chat", Date::now());
    std::unique_ptr<ChildProcess> client;
    auto seen = app.drive({"dots", "shop", "Tidy the cart", seenWorking.string()}, [&] {
        ASSERT_TRUE(app.agentServes());
        client = std::make_unique<ChildProcess>(
            std::vector<std::string>{buildPath("tools/mirror-client/mirror-client").string(),
                                     AgentSocket::path().string(), encodeLine(app.shop), encodeLine(other), "--send",
                                     "Tidy the cart"},
            environmentWith({}), app.home.path() / "client.log", true);
    });
    // The chat's row appears once it has started, working; then it waits for an answer.
    EXPECT_EQ(seen["chat"], (nlohmann::json{"Working", "Waiting for you"})) << readFile(app.home.path() / "client.log");
    auto project = seen["project"];
    ASSERT_FALSE(project.empty());
    EXPECT_EQ(project.back(), "Waiting for you");
    EXPECT_NE(std::find(project.begin(), project.end(), "Working"), project.end());
    // The app took the chat into its workspace.
    auto chats = ShellApp::saved().chats;
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1].id, other.id);
    EXPECT_TRUE(chats[1].started);
}
