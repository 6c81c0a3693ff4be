#pragma once

// An app model in an isolated home, with its time, dialogs and browser in the test's hands
// and no agent: connecting fails and nothing is launched.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Chat/CanvasFiles.h"
#include "Chat/ProjectFolder.h"
#include "Chat/RepoCheck.h"
#include "Model/AppModel.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "App/AppTestSupport.h"

namespace lumbra::test {

// Waits until the thread of `folder` has done the work posted to it so far (a project's
// support folder made, a pick's picture saved).
inline void settle(const std::filesystem::path& folder) {
    bool done = false;
    FolderQueue::projects().post(folder, [&done] { runOnMain([&done] { done = true; }); });
    ASSERT_TRUE(runLoopUntil([&] { return done; }));
}

// A browser page that answers at once with what it was asked.
class EchoBrowser : public BrowserSession {
public:
    explicit EchoBrowser(std::vector<std::string>& calls) : calls_(calls) {}
    void open(const std::string& address, Reply reply) override { answer("open " + address, reply); }
    void screenshot(Reply reply) override { answer("screenshot", reply); }
    void eval(const std::string& script, Reply reply) override { answer("eval " + script, reply); }

private:
    std::vector<std::string>& calls_;
    void answer(const std::string& call, const Reply& reply) {
        calls_.push_back(call);
        reply(BrowserResult{call, std::nullopt, std::nullopt});
    }
};

struct ModelFixture {
    IsolatedHome home;
    ManualTimer clock;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // When set before `start`, the model asks through these instead (a window's own).
    std::shared_ptr<AppDialogs> realDialogs;
    Date now = Date::fromUnix(1'750'000'000);
    // The outbox's monotonic clock, read also on listing threads: moved by `steadyPass`.
    std::atomic<ChatOutbox::Clock::rep> steady{0};
    void steadyPass(ChatOutbox::Clock::duration by) { steady += by.count(); }
    std::vector<std::string> browserCalls;
    std::filesystem::path saveURL = Workspace::defaultURL();
    std::shared_ptr<AppModel> model;

    AppModel& start() {
        AppModel::Services services;
        services.dialogs = realDialogs ? realDialogs : std::shared_ptr<AppDialogs>(dialogs);
        services.agentExecutable = [] { return buildPath("LumbraAgent/lumbra-agent"); };
        services.agent.launch = [] {};
        services.timer = clock.timer();
        services.now = [this] { return now; };
        services.steadyNow = [this] { return ChatOutbox::Clock::time_point(ChatOutbox::Clock::duration(steady.load())); };
        services.browsers = [this](const Project&) { return std::make_unique<EchoBrowser>(browserCalls); };
        model = AppModel::create(saveURL, std::move(services));
        return *model;
    }

    // A git repository under the home folder.
    std::filesystem::path repository(const std::string& name) const {
        auto folder = home.path() / name;
        std::filesystem::create_directories(folder);
        RepoCheck::initialize(folder);
        return folder;
    }
    // A new repository with these canvases, added as a project (and so selected), its
    // toolbox made and its folder listed.
    Project addRepository(const std::string& name, const std::vector<std::string>& canvases = {}) {
        auto folder = repository(name);
        for (const auto& canvas : canvases) CanvasFiles::create(canvas, ProjectFolder(folder));
        model->addProject(folder);
        settle(folder);
        auto project = *model->selectedProject();
        auto& toolbox = model->toolbox(project);
        runLoopUntil([&] { return toolbox.listed.get(); });
        return project;
    }
    // Lists the toolbox's folder again and waits for the listing.
    static bool relisted(Toolbox& toolbox) {
        bool done = false;
        auto told = toolbox.relisted.connect([&] { done = true; });
        toolbox.relist();
        bool came = runLoopUntil([&] { return done; });
        told.disconnect();
        return came;
    }
    Project project(const std::string& name, double openedAt) const {
        auto folder = home.path() / name;
        std::filesystem::create_directories(folder);
        return Project::make(UUID::random(), name, folder.string(), Date::fromUnix(openedAt));
    }
    static Chat chat(const Project& project, const std::string& title, double updatedAt, bool started = true) {
        auto chat = Chat::make(project.id, UUID::random().lowercase(), title, Date::fromUnix(updatedAt));
        chat.started = started;
        return chat;
    }
    void store(std::vector<Project> projects, std::vector<Chat> chats) const {
        Workspace workspace;
        workspace.projects = std::move(projects);
        workspace.chats = std::move(chats);
        workspace.save(saveURL);
    }
    Workspace saved() const { return Workspace::load(saveURL); }
    // Counts the announcements of one observed field.
    template <typename Field>
    static std::shared_ptr<int> count(Field& field) {
        auto counter = std::make_shared<int>(0);
        field.changed.connect([counter] { ++*counter; });
        return counter;
    }
};

}  // namespace lumbra::test
