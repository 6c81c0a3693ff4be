// The real app's start-up on a virtual display, read from its LUMBRA_TRACE lines: the
// order of its steps, the agent it finds or starts, the login item it leaves, and the
// one instance per person.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "App/AppTestSupport.h"
#include "Chat/RepoCheck.h"
#include "Chat/Workspace.h"
#include "Model/LoginItem.h"
#include "common/AgentProgram.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;
using namespace std::chrono_literals;

namespace {

class Startup : public ::testing::Test {
protected:
    Startup() : display_(home.path()) {
        auto folder = home.path() / "shop";
        std::filesystem::create_directories(folder);
        RepoCheck::initialize(folder);
        auto shop = Project::make(UUID::random(), "shop", folder.string(), Date::now());
        Workspace workspace;
        workspace.projects = {shop};
        workspace.chats = {Chat::make(shop.id, UUID::random().lowercase(), "New chat", Date::now())};
        workspace.save(Workspace::defaultURL());
    }

    std::unique_ptr<ChildProcess> startApp(const std::string& log, std::vector<std::string> env = {}) {
        if (env.empty()) env = display_.environment();
        env.push_back("LUMBRA_TRACE=1");
        return std::make_unique<ChildProcess>(std::vector<std::string>{buildPath("Lumbra/lumbra").string()}, env,
                                              home.path() / log);
    }

    // The app's "[app] " lines so far, without the prefix.
    std::vector<std::string> steps(const std::string& log) const {
        std::vector<std::string> out;
        std::istringstream lines(readFile(home.path() / log));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[app] ", 0) == 0) out.push_back(line.substr(6));
        return out;
    }

    bool waitForStep(const std::string& log, const std::string& step) {
        return runLoopUntil(
            [&] {
                auto seen = steps(log);
                return std::find(seen.begin(), seen.end(), step) != seen.end();
            });
    }

    IsolatedHome home;
    LaunchedAgents agents;

protected:
    VirtualDisplay display_;
};

}  // namespace

TEST_F(Startup, FontsThenWorkspaceThenAgentThenLoginItemAllBeforeTheFirstWidget) {
    auto app = startApp("app.log");
    ASSERT_TRUE(waitForStep("app.log", "first frame of the main window")) << readFile(home.path() / "app.log")
        << VirtualDisplay::states();
    ASSERT_TRUE(waitForStep("app.log", "agent connected")) << readFile(home.path() / "app.log");
    // The connection becomes ready on its own time; every other step in its order.
    auto seen = steps("app.log");
    std::erase(seen, "agent connected");
    // The renderer, and whether the app names one, depend on the display (see the test
    // of the renderer).
    std::erase_if(seen, [](const std::string& step) {
        return step.starts_with("renderer ") || step.starts_with("the app names ");
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"toolkit ready", "fonts registered", "workspace loaded: 1 projects, 1 chats",
                                              "agent connection started", "login item registered", "main window made",
                                              "first frame of the main window"}))
        << readFile(home.path() / "app.log");
    // WebKit is loaded when a page is first made: a window showing none never waits for it.
    EXPECT_EQ(readFile("/proc/" + std::to_string(app->pid()) + "/maps").find("libwebkitgtk"), std::string::npos);
    // With nothing listening the app started the agent of its own build, and made that
    // agent the login item.
    auto pid = agents.note();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(LaunchedAgents::isRunningAgent(*pid));
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_NE(readFile(LoginItem::file()).find(agentProgram()), std::string::npos) << readFile(LoginItem::file());
}

// A first start ever, on a desktop without a session bus: the home folder isn't there
// yet, and a bus, when one is found, is started on demand by the X session. The
// accessibility bridge is on. GTK and GLib have nothing to complain of.
TEST_F(Startup, AFirstStartWithoutASessionBusOrAHomeFolderRaisesNoCritical) {
    auto newHome = home.path() / "new-home";
    ScopedEnv data("XDG_DATA_HOME", (newHome / ".local/share").string());
    std::vector<std::string> env;
    auto dropped = [](const std::string& entry) {
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS=", "HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "G_DEBUG="})
            if (entry.starts_with(name)) return true;
        return false;
    };
    for (const auto& entry : display_.accessibleEnvironment())
        if (!dropped(entry)) env.push_back(entry);
    env.push_back("HOME=" + newHome.string());
    env.push_back("LUMBRA_TRACE=1");
    ChildProcess app({buildPath("Lumbra/lumbra").string()}, env, home.path() / "app.log");
    ASSERT_TRUE(waitForStep("app.log", "first frame of the main window")) << readFile(home.path() / "app.log");
    ASSERT_TRUE(waitForStep("app.log", "agent connected")) << readFile(home.path() / "app.log");
    agents.note();
    EXPECT_TRUE(std::filesystem::is_directory(newHome / ".local/share/Lumbra"));
    EXPECT_EQ(readFile(home.path() / "app.log").find("CRITICAL"), std::string::npos) << readFile(home.path() / "app.log");
}

TEST_F(Startup, ARunningAgentIsUsedAndASecondLumbraOnlyBringsTheWindowForward) {
    auto host = startHostAgent(home.path() / "agent.log");
    auto app = startApp("app.log");
    ASSERT_TRUE(waitForStep("app.log", "agent connected")) << readFile(home.path() / "app.log");
    ASSERT_TRUE(waitForStep("app.log", "first frame of the main window")) << readFile(home.path() / "app.log")
        << VirtualDisplay::states();

    auto second = startApp("second.log");
    auto status = second->waitFor(eventWait);
    ASSERT_TRUE(status) << "a second lumbra keeps running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(home.path() / "second.log");
    EXPECT_TRUE(steps("second.log").empty()) << "the second one started nothing of its own";
    auto seen = steps("app.log");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "main window made"), 1);
    EXPECT_FALSE(app->waitFor(0ms)) << "the first one runs on";
    // No other agent was started: the one listening is still the one serving.
    EXPECT_EQ(agents.note(), host->pid());
}

// The virtual display's GL is Mesa's software rasteriser, where GTK's GL renderer would
// repaint the whole window for every frame of an animation: the app draws with cairo.
// A GSK_RENDERER of the person's wins: the app names none, and the window shows with it.
TEST_F(Startup, OnSoftwareGLTheWindowDrawsWithCairoUnlessThePersonNamesARenderer) {
    struct Row {
        std::optional<std::string> named;
        // What the window draws with; unchecked where that is GTK's own business.
        std::optional<std::string> renderer;
        std::string appNames;
    } rows[] = {{std::nullopt, "GskCairoRenderer", "the app names the renderer cairo"},
                {"gl", "GskGLRenderer", "the app names no renderer"},
                {"cairo", "GskCairoRenderer", "the app names no renderer"},
                // A name only later GTKs know: 4.8 warns and makes its own choice.
                {"ngl", std::nullopt, "the app names no renderer"}};
    int start = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named.value_or("(unset)"));
        auto log = "app-" + std::to_string(++start) + ".log";
        auto env = display_.environment();
        std::erase_if(env, [](const std::string& entry) { return entry.starts_with("GSK_RENDERER="); });
        if (row.named) env.push_back("GSK_RENDERER=" + *row.named);
        auto app = startApp(log, env);
        ASSERT_TRUE(waitForStep(log, "first frame of the main window")) << readFile(home.path() / log);
        auto seen = steps(log);
        EXPECT_THAT(seen, ::testing::Contains(row.appNames)) << readFile(home.path() / log);
        if (row.renderer) {
            EXPECT_THAT(seen, ::testing::Contains("renderer " + *row.renderer)) << readFile(home.path() / log);
        }
        app.reset();
    }
    agents.note();
}
