/*
 * Builds the main window on made-up data, with no agent behind it. A scene fills a Fixture,
 * model() turns it into an AppModel, and window() puts a MainWindow over that and then runs the
 * scene's last changes on the model. The workspace reaches the model only through a file, so it is
 * saved before the model is created; selection, statuses and remote status are set on the model
 * afterwards.
 */
#include "Scenes/ShellScenes.h"

#include <glib.h>

#include <memory>

#include "ChatScreen/ChatView.h"
#include "Model/AppModel.h"
#include "Remote/PairingOffer.h"
#include "Shell/AppCommands.h"
#include "Shell/MainWindow.h"
#include "Toolbox/ToolboxColumn.h"

namespace lumbra::ShellScenes {

namespace {

// Times are counted back from now in seconds, so the ages stay the same whichever day the scene
// runs.
Fixture projectsAndChats() {
    auto now = Date::now();
    Fixture fixture;
    auto storefront = Project::make(UUID::random(), "storefront", "/home/you/code/storefront", now.adding(-86400 * 30));
    storefront.openedAt = now.adding(-60);
    auto pricing = Project::make(UUID::random(), "pricing-api", "/home/you/code/pricing-api", now.adding(-86400 * 20));
    pricing.openedAt = now.adding(-3600);
    fixture.workspace.projects = {pricing, storefront};
    // `age` is the seconds since the last update, and creation lies 600 seconds before that: an
    // age of 30 gives a chat made 630 seconds ago. A chat without a status gets no entry in the
    // map, unlike one entered as idle.
    auto chat = [&](const Project& project, const char* title, double age, std::optional<ChatStatus> status) {
        auto made = Chat::make(project.id, UUID::random().lowercase(), title, now.adding(-age - 600));
        made.updatedAt = now.adding(-age);
        made.started = true;
        fixture.workspace.chats.push_back(made);
        if (status) fixture.statuses[made.id] = *status;
        return made;
    };
    auto cart = chat(storefront, "Build the cart page", 30, ChatStatus::working);
    chat(storefront, "Fix the rounding in the checkout total", 300, ChatStatus::asking);
    chat(storefront, "Add a size guide to product pages", 7200, std::nullopt);
    chat(storefront, "Why do product images load twice?", 86400 * 2, ChatStatus::idle);
    chat(pricing, "Cache the price lookups", 120, ChatStatus::working);
    chat(pricing, "Document the discount rules", 86400, std::nullopt);
    fixture.selectedProject = storefront.id;
    fixture.selectedChat = cart.id;
    RemoteStatus remote;
    remote.enabled = true;
    remote.linked = true;
    remote.relayURL = "wss://relay.lumbra.app";
    remote.phones = {{"6B1E0B9C-3F2A-4C55-9C1D-2B7A9E4F0A11", "Ana's iPhone", now.adding(-86400 * 1.2), "", ""}};
    fixture.remote = remote;
    return fixture;
}

Gtk::Window* remoteControl() {
    auto fixture = projectsAndChats();
    auto now = Date::now();
    // A reference into the fixture, so the second phone and the offer are in place when window()
    // copies it. It relies on projectsAndChats() having set the remote status.
    auto& remote = *fixture.remote;
    remote.phones.push_back({"0C3D5E7F-1A2B-4C3D-8E9F-A0B1C2D3E4F5", "Test iPhone", now.adding(-86400 * 21), "", ""});
    remote.offer = PairingOffer{"studio-desktop", "kq3D+1X5vC2fUo9y7m4ZQe8aLr0pNsWbTgHiJkE6Yc4=",
                                "Qm8v3xN_t2LkPz7RcYa1Bw", remote.relayURL, "r_4f9c2a7e1b6d3c8f0a5e9b2d7c4f1a6e"}
                       .url();
    return window(fixture, [](AppModel& model) { model.showsRemote.set(true); });
}

// The relay turned the link down: the sheet says why, under the relay's field.
Gtk::Window* relayRefused() {
    auto fixture = projectsAndChats();
    // `enabled` stays true from the shared fixture: Remote Control is on but has no link.
    fixture.remote->linked = false;
    fixture.remote->problem = "The relay refused this computer: This relay id belongs to another computer.";
    return window(fixture, [](AppModel& model) { model.showsRemote.set(true); });
}

}  // namespace

AppModel& model(const Fixture& fixture) {
    // GLib allocates the path, hence g_free. If no folder can be made the pointer is null, and the
    // file goes straight into the system's temporary folder.
    std::unique_ptr<char, decltype(&g_free)> folder(g_dir_make_tmp("lumbra-scene-XXXXXX", nullptr), g_free);
    auto saveURL = std::filesystem::path(folder ? folder.get() : g_get_tmp_dir()) / "workspace.json";
    fixture.workspace.save(saveURL);
    AppModel::Services services;
    // A socket path beside the workspace file and a launch that does nothing keep the scene apart
    // from an agent the user may have running.
    services.agent.socketPath = saveURL.parent_path() / "agent.sock";
    services.agent.launch = [] {};
    // No agent to find: the client tries once and never again.
    services.timer = {[](std::chrono::milliseconds, std::function<void()>) {}};
    services.agentExecutable = [] { return std::filesystem::path("/bin/true"); };
    // The scene's process owns its model to the end.
    static std::vector<std::shared_ptr<AppModel>> models;
    auto model = AppModel::create(saveURL, std::move(services));
    // The vector holds shared pointers, so its growth moves no model and references returned
    // earlier stay valid.
    models.push_back(model);
    // Without a selection in the fixture, the model keeps its own.
    if (fixture.selectedProject) model->selectedProjectID.set(fixture.selectedProject);
    if (fixture.selectedChat) model->selectedChatID.set(fixture.selectedChat);
    model->agent().statuses.set(fixture.statuses);
    model->agent().remote.set(fixture.remote);
    return *model;
}

Gtk::Window* window(Fixture fixture, const std::function<void(AppModel&)>& then) {
    // The qualified name is needed because the local `model` already hides the function in its own
    // initializer. The lambda below keeps this pointer after window() returns, which holds because
    // the model lives to the end of the process.
    auto* model = &ShellScenes::model(fixture);
    auto chatView = [model](std::shared_ptr<ChatMirror> run) -> Gtk::Widget* {
        return Gtk::make_managed<ChatView>(*model, std::move(run));
    };
    auto* made = new MainWindow(*model, AppCommands::MainMenu::make().root, {chatView, ToolboxColumn::make});
    // Calling an empty std::function throws, and some scenes pass none.
    if (then) then(*model);
    return made;
}

// The entries hold functions, so listing the scenes makes no window, model or folder until one is
// called.
std::vector<Scene> all() {
    return {{"empty-workspace", 1280, 800, [] { return window({}); }},
            {"projects-and-chats", 1280, 800, [] { return window(projectsAndChats()); }},
            {"remote-control", 1280, 800, remoteControl},
            {"remote-control-relay-refused", 1280, 800, relayRefused},
            {"alert", 1280, 800, [] {
                 return window(projectsAndChats(), [](AppModel& model) {
                     model.alert.set("Couldn't save: the folder ~/.local/share/Lumbra can't be written to.");
                 });
             }}};
}

}  // namespace lumbra::ShellScenes
