/*
 * Keeps the app's list of projects and chats and the current selection in step with the person's
 * actions and the agent's reports. Edits to the workspace go through `workspace.change` and are
 * followed by `save`, so the file keeps up with what views observe. Work that touches a project's
 * folder is posted to that folder's queue and comes back through `runOnMain`, and its callbacks
 * hold the model weakly so that it may be gone by then. Messages to a chat pass through `outbox`,
 * where a design can hold its place while its canvas is made or listed. Construction has two
 * steps: the constructor fills in missing services, then `start` connects the callbacks and only
 * after that the agent.
 */
#include "Model/AppModel.h"

#include <algorithm>
#include <chrono>

#include "Agent/AgentSocket.h"
#include "Chat/CanvasFiles.h"
#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"
#include "Chat/RepoCheck.h"
#include "Model/AgentExecutable.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"

namespace lumbra {

namespace {

constexpr std::chrono::milliseconds toastTime{2500};

BrowserResult noProjectAt(const std::string& path) {
    return {std::nullopt, std::nullopt, "Lumbra has no project at " + path + "."};
}

// Absent both when there is no project and when the project has no chats, so the result can be set
// as the selection as it is.
std::optional<std::string> firstChatID(const Workspace& workspace, const std::optional<UUID>& projectID) {
    if (!projectID) return std::nullopt;
    auto chats = workspace.chatsIn(*projectID);
    if (chats.empty()) return std::nullopt;
    return chats.front().id;
}

// The name a folder goes by: its last component, also when the path ends in "/".
std::string folderName(const std::filesystem::path& folder) {
    // For "/work/repo/" `filename()` is empty and `parent_path()` is "/work/repo", which gives
    // "repo"; for "/work/repo" the first step already gives it.
    auto name = folder.filename();
    return (name.empty() ? folder.parent_path().filename() : name).string();
}


// Hands a message of the outbox to the chat's mirror, which it holds until the message
// has left, also past the view that sent it.
ChatOutbox::Deliver toMirror(std::shared_ptr<ChatMirror> mirror) {
    return [mirror = std::move(mirror)](const std::string& text) { mirror->send(text); };
}

// The selected chat's mirror, the chat made first when there is none.
std::shared_ptr<ChatMirror> selectedMirror(AppModel& model) {
    // `newChat` may select nothing: without a project it just opens the folder chooser and
    // returns. The selection is therefore read again afterwards, and callers must expect null.
    if (!model.selectedChat()) model.newChat();
    auto chat = model.selectedChat();
    if (!chat) return nullptr;
    for (const auto& owner : model.workspace->projects)
        if (owner.id == chat->projectID) return model.agent().mirror(*chat, owner);
    return nullptr;
}

}  // namespace

const AppDialogs::FolderRequest AppModel::addProjectRequest{"Add Project",
                                                            "Pick a git repo. A project is always one repo."};

AppDialogs::Question AppModel::gitInitQuestion(const std::string& folderName) {
    return {"\u201C" + folderName + "\u201D isn't a git repo",
            "A project is always one repo. Make this folder one with git init?", "Run git init", "Cancel"};
}

// `start` can't be part of the constructor: it calls `weak_from_this`, which yields an empty
// pointer until a `shared_ptr` owns the object, and every callback would then find the model gone.
std::shared_ptr<AppModel> AppModel::create(std::filesystem::path saveURL, Services services) {
    // The constructor is private, so `make_shared` couldn't call it.
    std::shared_ptr<AppModel> model(new AppModel(std::move(saveURL), std::move(services)));
    model->start();
    return model;
}

// Members are initialized in the order the class declares them, not in the order written here.
// `workspace` and `outbox` come before `saveURL_` and `services_`, so they still read the
// parameters before these are moved from. Moving either private field above them in the class
// would leave them reading emptied values.
AppModel::AppModel(std::filesystem::path saveURL, Services services)
    // Stored as loaded: an unreadable file that couldn't be set aside stays protected.
    : workspace(Workspace::load(saveURL, Workspace::Unreadable::setAside)),
      outbox(services.timer.after ? services.timer.after : Timer::mainLoop().after,
             services.steadyNow ? services.steadyNow : ChatOutbox::Clock::now),
      saveURL_(std::move(saveURL)),
      services_(std::move(services)) {
    // The defaults build on each other, so their order counts: the agent's launcher copies
    // `agentExecutable`, and the agent's timer copies `services_.timer`. Both must be filled in
    // before the agent's options are.
    if (!services_.agentExecutable) services_.agentExecutable = AgentExecutable::beside;
    if (!services_.timer.after) services_.timer = Timer::mainLoop();
    if (!services_.now) services_.now = Date::now;
    if (!services_.browsers)
        services_.browsers = [](const Project& project) { return std::make_unique<WebBrowserSession>(project); };
    auto& agent = services_.agent;
    if (agent.socketPath.empty()) agent.socketPath = AgentSocket::path();
    if (!agent.timer.after) agent.timer = services_.timer;
    if (!agent.launch)
        agent.launch = [executable = services_.agentExecutable] { AgentExecutable::launchDetached(executable()); };
    agent_ = AgentClient::create(agent);
}

// Tells apart the two ends of a failed load: the file was set aside under a new name, or it stays
// where it is and won't be saved over.
std::string AppModel::unreadAlert(const Workspace::Unread& unread, const std::filesystem::path& file) {
    std::string text = "Lumbra couldn't read its workspace file, " + file.string() + ": " + unread.reason + ". ";
    if (unread.keptAs) return text + "The file is kept as " + unread.keptAs->string() + ", and Lumbra starts empty.";
    return text + "Lumbra " + unread.keepProblem.value_or("couldn't keep it aside") +
           ", so it starts empty and won't save over the file.";
}

std::string AppModel::agentAlert(const std::string& problem) {
    return "Lumbra's agent couldn't start: " + problem +
           ". Lumbra keeps trying, and the messages you send wait in their chat until it runs.";
}

// Needs the model to be owned by a `shared_ptr` already. The callbacks are set before `connect`,
// so that no report of the agent finds them empty.
void AppModel::start() {
    if (const auto& unread = workspace->unread()) alert.set(unreadAlert(*unread, saveURL_));
    auto recent = workspace->recentProjects();
    // With no projects both selections stay empty, and the first `newChat` asks for a folder.
    if (!recent.empty()) {
        selectedProjectID.set(recent.front().id);
        selectedChatID.set(firstChatID(*workspace, selectedProjectID.get()));
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    agent_->onChat = [weak](const Chat& chat) {
        if (auto self = weak.lock()) self->chatChanged(chat);
    };
    agent_->onPlanAsked = [weak](const std::string& chatID, const ClaudePermissionRequest& request) {
        if (auto self = weak.lock()) self->planAsked(chatID, request);
    };
    // A browser command is answered even when the model is gone, because whoever sent it waits for
    // the reply.
    agent_->onBrowser = [weak](const std::string& path, const BrowserCommand& command, BrowserSession::Reply reply) {
        if (auto self = weak.lock())
            self->runBrowserCommand(command, path, std::move(reply));
        else
            reply(noProjectAt(path));
    };
    agent_->startProblem.changed.connect([weak] {
        auto self = weak.lock();
        // The signal tells of a change, not of a problem: it also comes when the problem is
        // cleared, and then there is nothing to say.
        if (!self || !self->agent_->startProblem.get()) return;
        auto text = agentAlert(*self->agent_->startProblem.get());
        // Said once per run of failures, below whatever the alert says already.
        const auto& shown = self->alert.get();
        // An alert that is already up, such as the one about an unreadable workspace file, keeps
        // its text, and the agent's follows after an empty line. Setting it outright would hide
        // the first problem before it was read.
        self->alert.set(shown ? *shown + "\n\n" + text : text);
    });
    agent_->connect();
    AgentClient::registerLoginItem(services_.agentExecutable);
}

std::optional<Project> AppModel::selectedProject() const {
    if (!selectedProjectID.get()) return std::nullopt;
    if (const auto* found = project(*selectedProjectID.get())) return *found;
    return std::nullopt;
}

std::optional<Chat> AppModel::selectedChat() const {
    if (!selectedChatID.get()) return std::nullopt;
    for (const auto& chat : workspace->chats)
        if (chat.id == *selectedChatID.get()) return chat;
    return std::nullopt;
}

// The pointer leads into the workspace's own list, so use it before the next change to the
// workspace and don't store it.
const Project* AppModel::project(const UUID& id) const {
    for (const auto& project : workspace->projects)
        if (project.id == id) return &project;
    return nullptr;
}

// `operator[]` puts in an empty pointer for a project seen for the first time, which is filled
// here. The map holds pointers, so a toolbox keeps its address while others are added, and
// `designPlan` relies on that when its callback keeps a reference.
Toolbox& AppModel::toolbox(const Project& project) {
    auto& toolbox = toolboxes_[project.id];
    if (!toolbox) toolbox = std::make_unique<Toolbox>(project, services_.browsers);
    return *toolbox;
}

// A failure doesn't reach the caller: the change stays in memory, and the next `save` writes the
// whole workspace again.
void AppModel::save() {
    try {
        workspace->save(saveURL_);
    } catch (const std::exception& error) {
        alert.set(std::string("Couldn't save: ") + error.what());
    }
}

void AppModel::showToast(const std::string& text) {
    toast.set(text);
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.timer.after(toastTime, [weak, text] {
        // A newer toast keeps its own time.
        if (auto self = weak.lock(); self && self->toast.get() == text) self->toast.set(std::nullopt);
    });
}

ChatStatus AppModel::status(const Project& project) const {
    return status(*workspace, agent_->statuses.get(), project.id);
}

// Returns at the first asking chat, since nothing outranks it, but only remembers a working one,
// because a later chat may still be asking. Working, idle, asking gives asking; working, idle
// gives working.
ChatStatus AppModel::status(const Workspace& workspace, const std::map<std::string, ChatStatus>& statuses,
                            const UUID& projectID) {
    bool working = false;
    for (const auto& chat : workspace.chats) {
        if (chat.projectID != projectID) continue;
        auto found = statuses.find(chat.id);
        if (found == statuses.end()) continue;
        if (found->second == ChatStatus::asking) return ChatStatus::asking;
        working = working || found->second == ChatStatus::working;
    }
    return working ? ChatStatus::working : ChatStatus::idle;
}

// Drops three kinds of report: on a chat deleted in this run, on one that equals what is stored,
// which would cost a needless write and signal, and on one whose project is gone. Any other is
// stored, also for a chat the workspace doesn't hold yet.
void AppModel::chatChanged(const Chat& chat) {
    if (deletedChats_.contains(chat.id)) return;
    auto stored = std::find_if(workspace->chats.begin(), workspace->chats.end(),
                               [&](const Chat& candidate) { return candidate.id == chat.id; });
    if (stored != workspace->chats.end() && *stored == chat) return;
    if (!project(chat.projectID)) return;  // its project was removed
    workspace.change([&](Workspace& all) { all.update(chat); });
    save();
}

// Opens the plan's tab in the toolbox of the chat's own project, which need not be the selected
// one. A request without a plan, or for a chat or project the workspace doesn't hold, is ignored.
void AppModel::planAsked(const std::string& chatID, const ClaudePermissionRequest& request) {
    auto plan = request.plan();
    if (!plan) return;
    auto chat = std::find_if(workspace->chats.begin(), workspace->chats.end(),
                             [&](const Chat& candidate) { return candidate.id == chatID; });
    if (chat == workspace->chats.end()) return;
    const auto* owner = project(chat->projectID);
    if (!owner) return;
    auto file = ProjectFolder(owner->path).planFile(*plan);
    toolbox(*owner).open(ToolboxTab::plan(file.filename().string()));
}

// Each path hands `reply` on or calls it once. The project is found by exact comparison of the
// path's text, so "/work/repo/" doesn't match a project stored as "/work/repo".
void AppModel::runBrowserCommand(const BrowserCommand& command, const std::string& projectPath,
                                 BrowserSession::Reply reply) {
    auto owner = std::find_if(workspace->projects.begin(), workspace->projects.end(),
                              [&](const Project& candidate) { return candidate.path == projectPath; });
    if (owner == workspace->projects.end()) {
        reply(noProjectAt(projectPath));
        return;
    }
    // The project need not be the selected one; its toolbox is made here if nothing has used it
    // yet.
    auto& box = toolbox(*owner);
    // Only opening brings up the browser's tab; a script or a screenshot leaves the tabs as they
    // are. Whatever is none of these three is taken as a close, so a new kind of command needs its
    // own branch above the last one.
    if (const auto* open = command.as<BrowserCommand::Open>()) {
        box.open(ToolboxTab::browser());
        box.browser().open(open->url, std::move(reply));
    } else if (const auto* eval = command.as<BrowserCommand::Eval>()) {
        box.browser().eval(eval->script, std::move(reply));
    } else if (command.as<BrowserCommand::Screenshot>()) {
        box.browser().screenshot(std::move(reply));
    } else {
        box.close(ToolboxTab::browser());
        reply(BrowserResult{"Closed the browser.", std::nullopt, std::nullopt});
    }
}

// Works out each pending request's file with `ProjectFolder::planFile`, as `planAsked` does when
// it opens the tab, and compares the text of the paths. `planFile` must therefore be spelled the
// way that function spells it.
std::optional<AppModel::PendingPlan> AppModel::pendingPlan(const std::filesystem::path& planFile) const {
    for (const auto& [chatID, mirror] : agent_->mirrors()) {
        ProjectFolder folder(mirror->project().path);
        for (const auto& request : mirror->log().pending()) {
            auto plan = request.plan();
            if (plan && folder.planFile(*plan).string() == planFile.string())
                return PendingPlan{mirror, request, mirror->log().isPlanUnsaved(request.requestID)};
        }
    }
    return std::nullopt;
}

void AppModel::newChat() {
    auto project = selectedProject();
    if (!project) {
        addProject();
        return;
    }
    // An unstarted chat is selected again instead of making another, so asking for a new chat
    // twice in a row leaves one empty chat, not two.
    for (const auto& chat : workspace->chatsIn(project->id)) {
        if (!chat.started) {
            selectedChatID.set(chat.id);
            return;
        }
    }
    auto chat = Chat::make(project->id, UUID::random().lowercase(), "New chat", services_.now());
    workspace.change([&](Workspace& all) { all.update(chat); });
    selectedChatID.set(chat.id);
    save();
}

// Returns before the person has chosen: the rest runs in the dialog's callback, and a cancelled
// chooser, which gives no folder, ends it there.
void AppModel::addProject() {
    if (!services_.dialogs) return;
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.dialogs->chooseFolder(addProjectRequest, [weak](std::optional<std::filesystem::path> folder) {
        if (auto self = weak.lock(); self && folder) self->addFolder(*folder);
    });
}

std::string AppModel::folderWaitToast(const std::filesystem::path& folder) {
    return "Waiting for " + folder.string() + ": it isn't answering. The project is added once it does.";
}

std::string AppModel::copyWaitToast(const std::string& name) {
    return "Copying " + name + " waits for a folder that isn't answering. It is copied once the folder does.";
}

// `work` runs off the main loop, so it must not touch the model and should capture copies of what
// it needs. `done` gets the model as an argument for the same reason: it is called on the main
// loop, and just while the model lives.
template <typename Result>
void AppModel::inFolder(const std::filesystem::path& folder, std::function<Result()> work,
                        std::function<void(AppModel&, Result)> done, std::string waiting) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Shared by the timer and the answer. Whichever comes first on the main loop decides whether
    // the toast shows; the toast cancels nothing, and a late answer still reaches `done`.
    auto answered = std::make_shared<bool>(false);
    services_.timer.after(Toolbox::folderPatience, [weak, answered, waiting = std::move(waiting)] {
        if (auto self = weak.lock(); self && !*answered) self->showToast(waiting);
    });
    FolderQueue::projects().post(folder, [weak, answered, work = std::move(work), done = std::move(done)] {
        auto result = work();
        // The lambda is `mutable` so that the captured result can be moved on to `done`; otherwise
        // it would be const and copied.
        runOnMain([weak, answered, done, result = std::move(result)]() mutable {
            *answered = true;
            if (auto self = weak.lock()) done(*self, std::move(result));
        });
    });
}

void AppModel::addFolder(const std::filesystem::path& folder) {
    using Root = std::optional<std::filesystem::path>;
    inFolder<Root>(
        folder, [folder] { return RepoCheck::root(folder); },
        [folder](AppModel& self, Root root) {
            // The root may lie above the chosen folder: picking "/work/repo/src" inside a
            // repository at "/work/repo" adds the latter.
            if (root) return self.addProject(*root);
            std::weak_ptr<AppModel> weak = self.weak_from_this();
            // `dialogs` is set here, because `addProject` is what leads to this step and it
            // returns early without them. The answer comes later, so the model is locked again
            // then.
            self.services_.dialogs->ask(gitInitQuestion(folderName(folder)), [weak, folder](bool confirmed) {
                if (auto self = weak.lock(); self && confirmed) self->initializeRepository(folder);
            });
        },
        folderWaitToast(folder));
}

void AppModel::initializeRepository(const std::filesystem::path& folder) {
    // git runs off the main loop, in the folder's turn; the project is added once it has
    // finished.
    struct Initialized {
        std::filesystem::path root;
        std::optional<std::string> failure;
    };
    inFolder<Initialized>(
        folder,
        [folder]() -> Initialized {
            // The failure travels as a value, since an exception thrown in the queue couldn't
            // reach `done` on the main loop.
            try {
                RepoCheck::initialize(folder);
                // The root is asked for again so that the project is stored under the path git
                // gives, with the chosen folder as the fallback.
                return {RepoCheck::root(folder).value_or(folder), std::nullopt};
            } catch (const std::exception& error) {
                return {folder, error.what()};
            }
        },
        [](AppModel& self, Initialized made) {
            if (made.failure)
                self.alert.set("git init failed: " + *made.failure);
            else
                self.addProject(made.root);
        },
        folderWaitToast(folder));
}

// A path that is already a project is selected, not added a second time. The comparison is by
// text, so callers should pass the root as `RepoCheck::root` gives it.
void AppModel::addProject(const std::filesystem::path& root) {
    auto path = root.string();
    for (const auto& existing : workspace->projects) {
        if (existing.path == path) {
            selectProject(existing);
            return;
        }
    }
    auto project = Project::make(UUID::random(), folderName(root), path, services_.now());
    // Made in the folder's turn, ahead of the toolbox's first listing of it.
    FolderQueue::projects().post(path, [root] {
        try {
            ProjectFolder(root).prepare();
        } catch (const std::exception&) {
            // The project works without its support folder; canvases and plans make it later.
        }
    });
    // The project is stored before it is selected, because `selectProject` looks up its chats in
    // the workspace.
    workspace.change([&](Workspace& all) { all.update(project); });
    save();
    selectProject(project);
}

// Stamps a copy with the time of opening and stores that, since the project given is const. The
// chat selection moves to the project's first chat, or to none, so it never stays on a chat of the
// project just left.
void AppModel::selectProject(const Project& project) {
    selectedProjectID.set(project.id);
    auto opened = project;
    opened.openedAt = services_.now();
    workspace.change([&](Workspace& all) { all.update(opened); });
    selectedChatID.set(firstChatID(*workspace, project.id));
    save();
}

void AppModel::closeChat(const std::string& chatID) {
    agent_->send(AgentRequest{AgentRequest::Close{chatID}});
    agent_->forget(chatID);
}

// The chats are closed first, while the workspace can still list them. They aren't added to
// `deletedChats_`: a late report on one is dropped by `chatChanged` because its project is gone.
void AppModel::removeProject(const UUID& projectID) {
    for (const auto& chat : workspace->chatsIn(projectID)) closeChat(chat.id);
    workspace.change([&](Workspace& all) { all.remove(projectID); });
    if (selectedProjectID.get() == projectID) {
        auto recent = workspace->recentProjects();
        selectedProjectID.set(recent.empty() ? std::nullopt : std::optional<UUID>(recent.front().id));
        selectedChatID.set(firstChatID(*workspace, selectedProjectID.get()));
    }
    save();
}

void AppModel::deleteChat(const Chat& chat) {
    closeChat(chat.id);
    // Noted before the chat leaves the workspace. Its project remains, so without this a late
    // report would pass the other checks in `chatChanged` and store the chat again.
    deletedChats_.insert(chat.id);
    workspace.change([&](Workspace& all) {
        std::erase_if(all.chats, [&](const Chat& candidate) { return candidate.id == chat.id; });
    });
    // Only the deletion of the selected chat moves the selection; deleting another one leaves the
    // person where they are.
    if (selectedChatID.get() == chat.id) {
        auto project = selectedProject();
        selectedChatID.set(firstChatID(*workspace, project ? std::optional<UUID>(project->id) : std::nullopt));
    }
    save();
}

// The project is selected first, so that the toolbox in which the tab opens belongs to the project
// in view.
void AppModel::open(const LibraryEntry& entry) {
    if (selectedProjectID.get() != entry.project.id) selectProject(entry.project);
    toolbox(entry.project)
        .open(entry.kind == LibraryEntry::Kind::canvas ? ToolboxTab::canvas(entry.name) : ToolboxTab::plan(entry.name));
}

void AppModel::copy(const LibraryEntry& entry, const Project& target) {
    struct Copied {
        std::string stored;
        std::optional<std::string> error;
    };
    // In the target's turn, off the main loop: a folder of either project that doesn't
    // answer holds back only this copy.
    inFolder<Copied>(
        target.path,
        [entry, target, projects = workspace->projects]() -> Copied {
            // Works on copies of the entry, the target and the list of projects, as the workspace
            // may change on the main loop meanwhile.
            try {
                return {Library::copy(entry, target, projects), std::nullopt};
            } catch (const std::exception& error) {
                return {{}, error.what()};
            }
        },
        [entry, target](AppModel& self, Copied copied) {
            if (copied.error) {
                self.alert.set("Couldn't copy " + entry.shownName() + ": " + *copied.error);
                return;
            }
            auto stored = copied.stored;
            std::string text = "Copied " + entry.shownName() + " to " + target.name;
            // The name is mentioned when the copy got a different one. A plan "notes.md" stored as
            // "notes-2.md" ends the toast in "as notes-2", while a canvas stored as "home.v2" is
            // named in full, where `stem` would cut it to "home".
            if (stored != entry.name) {
                // A plan's name ends in ".md"; a canvas's name is a folder's and keeps any dot.
                if (entry.kind == LibraryEntry::Kind::plan) stored = std::filesystem::path(stored).stem().string();
                text += " as " + stored;
            }
            self.showToast(text);
        },
        copyWaitToast(entry.shownName()));
}

// Picks the canvas in three steps: the one in front, else the first canvas among the tabs, which
// is brought to the front, else a new one named after the plan's title. An existing canvas goes
// through `sendDesign`; a new one has to hold its place before its name is known.
void AppModel::designPlan(const std::filesystem::path& planFile, const std::string& text) {
    auto project = selectedProject();
    if (!project) return;
    auto& box = toolbox(*project);
    auto message = [planFile](const std::string& name, std::optional<int> revision) {
        return "Design the plan in " + planFile.string() + ": the screens it describes, one idea per board.\n\n" +
               CanvasFiles::designPrompt(name, ".lumbra/canvas/" + name, revision);
    };
    auto isCanvas = [](const ToolboxTab& tab) { return tab.kind == ToolboxTab::Kind::canvas; };
    std::optional<std::string> canvas;
    if (box.front.get() && isCanvas(*box.front.get())) {
        canvas = box.front.get()->name;
    } else if (auto first = std::find_if(box.tabs->begin(), box.tabs->end(), isCanvas); first != box.tabs->end()) {
        canvas = first->name;
        box.open(ToolboxTab::canvas(*canvas));
    }
    // The chat is the one in sight at the click, made now when there is none: the design
    // takes its place in it now, and it tells if the canvas can't be made.
    auto mirror = selectedMirror(*this);
    if (!mirror) return;
    if (canvas)
        return sendDesign(mirror, box.canvasSession(*canvas), [message, name = *canvas](std::optional<int> revision) {
            return message(name, revision);
        });
    // The canvas is made off the main loop. Its place waits for that as for the listing,
    // within the same longest wait; until it is made it names the canvas asked for.
    auto wanted = ProjectFolder::planTitle(text).value_or("");
    // Shared, so that the held message reads the name as it leaves, not as it was at the click. If
    // "Login" is asked for and the canvas is made as "Login 2", a message that leaves after that
    // says "Login 2".
    auto name = std::make_shared<std::string>(wanted.empty() ? "Canvas" : wanted);
    // The place is taken before the canvas is begun, so a message sent to the chat in the meantime
    // comes after the design.
    auto held = outbox.hold(mirror->chat().id, [message, name] { return message(*name, std::nullopt); },
                            toMirror(mirror));
    // The toolbox is kept for the life of the app.
    box.newCanvas(wanted, [model = weak_from_this(), held, name, message, &box](std::optional<std::string> made) {
        // The model is locked before `box` is used, because the toolbox lives inside the model.
        auto app = model.lock();
        if (!app) return;
        // Without a canvas there is nothing to design on, so the place is given up instead of
        // being filled, and the messages behind it needn't wait for it.
        if (!made) return app->outbox.release(held.ticket);
        *name = *made;
        app->fillDesign(held, box.canvasSession(*made), [message, made = *made](std::optional<int> revision) {
            return message(made, revision);
        });
    });
}

void AppModel::sendToSelectedChat(const std::string& text) {
    if (auto mirror = selectedMirror(*this)) send(mirror, text);
}

void AppModel::send(const std::shared_ptr<ChatMirror>& mirror, std::string text) {
    outbox.send(mirror->chat().id, std::move(text), toMirror(mirror));
}

// `message` is copied into the held place first and moved on to `fillDesign` after that; the other
// way round, the fallback would hold an empty function.
void AppModel::sendDesign(const std::shared_ptr<ChatMirror>& mirror, CanvasSession& canvas,
                          std::function<std::string(std::optional<int> revision)> message) {
    // Left before its listing (it waited its longest, or the app closes): no revision the
    // canvas knew may still be free in the folder, so the message names none.
    auto held = outbox.hold(mirror->chat().id, [message] { return message(std::nullopt); }, toMirror(mirror));
    fillDesign(held, canvas, std::move(message));
}

// The model is held weakly for the text, while the mark needs just the shared `arrival` and so
// works without the model.
void AppModel::fillDesign(const ChatOutbox::Held& held, CanvasSession& canvas,
                          std::function<std::string(std::optional<int> revision)> message) {
    // The revision is the folder's as the message leaves, also for a canvas whose page
    // has shown no boards yet; the folder is listed off the main loop.
    canvas.listRevision(
        [model = weak_from_this(), ticket = held.ticket, message = std::move(message)](int revision) {
            if (auto app = model.lock()) app->outbox.fill(ticket, message(revision));
        },
        [arrival = held.arrival] { arrival->mark(); });
}

// Empty when there was no project either: `newChat` then asks for a folder, and what was to be
// attached is dropped by the callers.
std::optional<Chat> AppModel::chatToAttachTo() {
    if (!selectedChat()) newChat();
    return selectedChat();
}

void AppModel::appendAttachment(const std::string& chatID, ComposerAttachment attachment) {
    attachments.change([&](std::map<std::string, std::vector<ComposerAttachment>>& all) {
        all[chatID].push_back(std::move(attachment));
    });
}

void AppModel::attachPick(const PickedElement& element, const std::optional<Bytes>& image) {
    auto chat = chatToAttachTo();
    if (!chat) return;
    auto project = selectedProject();
    if (!project) return;
    // The pick is attached at once, so that it goes with whatever is sent next; its picture
    // is saved on the folder's thread (the folder may not answer) and joins the pick once
    // it is, if the pick is still waiting to be sent.
    auto attachment = ComposerAttachment::pick(element, std::nullopt);
    appendAttachment(chat->id, attachment);
    isToolboxFullScreen.set(false);
    if (!image) return;
    // Everything is captured by value, the image included, because the caller's references end
    // long before the queue gets to this. The time is taken now, so the picture carries the moment
    // of the pick and not that of a slow save.
    FolderQueue::projects().post(project->path, [weak = weak_from_this(), path = project->path, element, png = *image,
                                                 now = services_.now(), chatID = chat->id, id = attachment.id] {
        auto picture = ComposerAttachment::savePicture(path, element.name(), png, now);
        if (!picture) return;
        runOnMain([weak, element, picture, chatID, id] {
            auto self = weak.lock();
            if (!self) return;
            self->attachments.change([&](std::map<std::string, std::vector<ComposerAttachment>>& all) {
                // The chat's entry is gone if `takeAttachments` ran first, and the pick is gone if
                // it was removed. Either way the picture is left out and nothing is attached anew.
                auto found = all.find(chatID);
                if (found == all.end()) return;
                for (auto& pick : found->second)
                    if (pick.id == id) {
                        // Built anew with its picture, then given its old id back, so that
                        // `removeAttachment` still finds it by the id known since the click.
                        pick = ComposerAttachment::pick(element, picture);
                        pick.id = id;
                    }
            });
        });
    });
}

void AppModel::useInChat(const LibraryEntry& entry) {
    auto chat = chatToAttachTo();
    if (!chat) return;
    std::optional<std::string> otherProject;
    // The project is named only for an entry from elsewhere; one from the selected project needs
    // no such note.
    if (selectedProjectID.get() != entry.project.id) otherProject = entry.project.name;
    appendAttachment(chat->id, ComposerAttachment::libraryEntry(entry, std::move(otherProject)));
}

void AppModel::removeAttachment(const std::string& chatID, const UUID& attachmentID) {
    attachments.change([&](std::map<std::string, std::vector<ComposerAttachment>>& all) {
        if (auto found = all.find(chatID); found != all.end())
            std::erase_if(found->second, [&](const ComposerAttachment& a) { return a.id == attachmentID; });
    });
}

// Empties the chat's composer as it hands the attachments over, so they can't go out with two
// messages. A second call, or one for a chat without attachments, returns an empty list.
std::vector<ComposerAttachment> AppModel::takeAttachments(const std::string& chatID) {
    std::vector<ComposerAttachment> taken;
    attachments.change([&](std::map<std::string, std::vector<ComposerAttachment>>& all) {
        if (auto found = all.find(chatID); found != all.end()) {
            taken = std::move(found->second);
            all.erase(found);
        }
    });
    return taken;
}

}  // namespace lumbra
