#pragma once

// The real app with a real agent (started by the app) and a stand-in or real Claude
// Code, in a home of its own on a display with the accessibility bus, over a workspace
// of one repository, "shop", with one chat, "Old idea". Scripts drive it through the
// accessibility tree and the display's keyboard and mouse, as a person would.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "Agent/AgentSocket.h"
#include "App/AppTestSupport.h"
#include "Chat/RepoCheck.h"
#include "Chat/Workspace.h"
#include "common/AccessibilityScript.h"
#include "common/ChildProcess.h"
#include "common/FakeClaude.h"
#include "common/TestSupport.h"

namespace lumbra::test {

class LiveApp {
public:
    struct Options {
        // The script that drives the app, from the source folder.
        std::string driver;
        // What `claude` on the person's path is; none: Claude Code is not installed.
        std::optional<std::filesystem::path> claude = FakeClaude::executable();
        // Whether "Old idea" has run before.
        bool started = true;
        // Runs on the repository "shop" before the app starts.
        std::function<void(const std::filesystem::path&)> prepare = {};
        // Repositories of these names are projects too, opened before "shop".
        std::vector<std::string> otherProjects = {};
    };

    explicit LiveApp(Options options) : options_(std::move(options)), display_(home.path()) {
        std::filesystem::create_directories(home.path() / ".local/bin");
        if (options_.claude) std::filesystem::create_symlink(*options_.claude, home.path() / ".local/bin/claude");
        auto repo = repository("shop");
        if (options_.prepare) options_.prepare(repo);
        shop = Project::make(UUID::random(), "shop", repo.string(), Date::now().adding(-3600));
        oldIdea = Chat::make(shop.id, UUID::random().lowercase(), "Old idea", Date::now().adding(-600));
        oldIdea.started = options_.started;
        Workspace workspace;
        for (const auto& name : options_.otherProjects)
            workspace.projects.push_back(
                Project::make(UUID::random(), name, repository(name).string(), Date::now().adding(-7200)));
        workspace.projects.push_back(shop);
        workspace.chats = {oldIdea};
        workspace.save(Workspace::defaultURL());
        launch();
    }

    // Starts the app (again).
    void launch() {
        app_ = std::make_unique<ChildProcess>(std::vector<std::string>{buildPath("Lumbra/lumbra").string()},
                                              display_.accessibleEnvironment(), home.path() / "app.log");
    }
    // Ends the app as the desktop does when it is closed; the agent runs on.
    void quit() { app_.reset(); }
    // The app's exit status once it has ended by itself within `timeout`.
    std::optional<int> ended(std::chrono::milliseconds timeout) { return app_->waitFor(timeout); }
    // The app's process id.
    pid_t pid() const { return app_->pid(); }
    // The agent the app started, when it has recorded itself.
    std::optional<pid_t> agent() { return agents_.note(); }
    // Ends the agent the app started, as a logout would; the next app starts another.
    bool endAgent() {
        auto pid = agents_.note();
        if (!pid) return false;
        test::endAgent(*pid, [] { runLoopUntil([] { return false; }, std::chrono::milliseconds(20)); });
        return !LaunchedAgents::isRunningAgent(*pid);
    }

    std::filesystem::path repository(const std::string& name) const {
        auto folder = home.path() / name;
        std::filesystem::create_directories(folder);
        RepoCheck::initialize(folder);
        return folder;
    }

    // Runs the driver with `args`; `during` runs while it does. Its reports, merged.
    nlohmann::json drive(const std::vector<std::string>& args, const std::function<void()>& during = {}) {
        return runAccessibilityScript(options_.driver, args, display_.accessibleEnvironment(), home.path() / "atspi.log",
                                      home.path() / "app.log", during);
    }

    // Waits until the agent the app started serves, and keeps it for the end.
    bool agentServes() {
        return runLoopUntil([&] { return agents_.note() && std::filesystem::exists(AgentSocket::path()); });
    }

    static Workspace saved() { return Workspace::load(Workspace::defaultURL()); }

    IsolatedHome home;
    FakeClaude claude;
    Project shop;
    Chat oldIdea;

private:
    Options options_;
    LaunchedAgents agents_;
    VirtualDisplay display_;
    std::unique_ptr<ChildProcess> app_;
};

}  // namespace lumbra::test
