// The real app with a real agent (started by the app) and tools/fake-claude as Claude
// Code, driven through the accessibility tree and the X display's keyboard and mouse.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Agent/AgentSocket.h"
#include "App/AppTestSupport.h"
#include "Chat/RepoCheck.h"
#include "Chat/Workspace.h"
#include "common/AccessibilityScript.h"
#include "common/ChildProcess.h"
#include "common/FakeClaude.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

// The app in a home of its own, on a display with the accessibility bus, over a
// workspace of one repository, "shop", with one started chat, "Old idea".
class LiveApp {
public:
    LiveApp() : display_(home.path()) {
        std::filesystem::create_directories(home.path() / ".local/bin");
        std::filesystem::create_symlink(FakeClaude::executable(), home.path() / ".local/bin/claude");
        auto repo = repository("shop");
        shop = Project::make(UUID::random(), "shop", repo.string(), Date::now().adding(-3600));
        oldIdea = Chat::make(shop.id, UUID::random().lowercase(), "Old idea", Date::now().adding(-600));
        oldIdea.started = true;
        Workspace workspace;
        workspace.projects = {shop};
        workspace.chats = {oldIdea};
        workspace.save(Workspace::defaultURL());
        app_ = std::make_unique<ChildProcess>(std::vector<std::string>{buildPath("Lumbra/lumbra").string()},
                                              display_.accessibleEnvironment(), home.path() / "app.log");
    }

    std::filesystem::path repository(const std::string& name) const {
        auto folder = home.path() / name;
        std::filesystem::create_directories(folder);
        RepoCheck::initialize(folder);
        return folder;
    }

    // Starts the script in `args`; `during` runs while it does. Its reports, merged.
    nlohmann::json drive(const std::vector<std::string>& args, const std::function<void()>& during = {}) {
        return runAccessibilityScript("tests/Shell/shell_atspi.py", args, display_.accessibleEnvironment(),
                                      home.path() / "atspi.log", home.path() / "app.log", 120s, during);
    }

    // Waits until the agent the app started serves, and keeps it for the end.
    bool agentServes() {
        return runLoopUntil([&] { return agents_.note() && std::filesystem::exists(AgentSocket::path()); }, 30s);
    }

    static Workspace saved() { return Workspace::load(Workspace::defaultURL()); }

    IsolatedHome home;
    FakeClaude claude;
    Project shop;
    Chat oldIdea;

private:
    LaunchedAgents agents_;
    VirtualDisplay display_;
    std::unique_ptr<ChildProcess> app_;
};

}  // namespace

TEST(ShellAccessibility, CtrlNMakesANewChatInTheSelectedProject) {
    LiveApp app;
    auto seen = app.drive({"new-chat", "shop"});
    EXPECT_EQ(seen["shown"], true);
    auto chats = LiveApp::saved().chats;
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1].projectID, app.shop.id);
    EXPECT_EQ(chats[1].title, "New chat");
    EXPECT_FALSE(chats[1].started);
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, AddProjectAddsTheFolderChosenInTheChooser) {
    LiveApp app;
    auto garden = app.repository("garden");
    // A folder inside the repository adds the whole repository.
    std::filesystem::create_directories(garden / "src");
    auto seen = app.drive({"add-project", (garden / "src").string(), "garden"});
    EXPECT_EQ(seen["chooser"], true);
    EXPECT_EQ(seen["added"], "garden");
    EXPECT_EQ(seen["expanded"], true) << "the new project is the open one";
    EXPECT_EQ(seen["emptyChat"], true);
    auto projects = LiveApp::saved().projects;
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[1].path, garden.string());
    EXPECT_TRUE(std::filesystem::is_directory(garden / ".lumbra"));
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, AChatsContextMenuDeletesIt) {
    LiveApp app;
    auto seen = app.drive({"delete-chat", "Old idea"});
    EXPECT_EQ(seen["menu"], nlohmann::json{"Delete Chat"});
    EXPECT_EQ(seen["gone"], true);
    EXPECT_TRUE(LiveApp::saved().chats.empty());
    EXPECT_EQ(LiveApp::saved().projects.size(), 1u) << "the project stays";
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, EveryControlOfTheWindowAndTheRemoteSheetHasAName) {
    LiveApp app;
    auto seen = app.drive({"unnamed"});
    for (const char* place : {"window", "sheet"}) {
        EXPECT_EQ(seen[place]["unnamed"], nlohmann::json::array()) << place;
        EXPECT_GE(seen[place]["count"], 3) << place;
    }
    EXPECT_TRUE(app.agentServes());
}

TEST(ShellAccessibility, AChatStartedInAnotherClientShowsWorkingThenAskingDots) {
    LiveApp app;
    app.claude.script(R"(init
wait "type":"user"
reply Looking at the cart
sleep 2500
print {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}
await-response perm-1
)");
    auto other = Chat::make(app.shop.id, UUID::random().lowercase(), "New chat", Date::now());
    std::unique_ptr<ChildProcess> client;
    auto seen = app.drive({"dots", "shop", "Tidy the cart"}, [&] {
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
    auto chats = LiveApp::saved().chats;
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1].id, other.id);
    EXPECT_TRUE(chats[1].started);
}
