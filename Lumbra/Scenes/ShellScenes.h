#pragma once

// The main window's scenes, from a fixture workspace in a folder of their own and no
// agent (the statuses and the Remote Control status are set as the agent would report
// them): "empty-workspace", "projects-and-chats" (working and asking dots),
// "remote-control" (the sheet with a pairing offer and two phones) and "alert".

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Chat/ChatStatus.h"
#include "Chat/Workspace.h"
#include "Remote/RemoteStatus.h"
#include "Scenes/Scene.h"

namespace lumbra {
class AppModel;
}

namespace lumbra::ShellScenes {

std::vector<Scene> all();

struct Fixture {
    Workspace workspace;
    std::map<std::string, ChatStatus> statuses;
    std::optional<RemoteStatus> remote;
    std::optional<UUID> selectedProject;
    std::optional<std::string> selectedChat;
};

// A fresh model of `fixture`, whose file lives in a folder of its own, kept to the end
// of the process.
AppModel& model(const Fixture& fixture);

// The main window over a fresh model of `fixture`, whose file lives in a folder of its
// own; `then` runs on the model once the window is made.
Gtk::Window* window(Fixture fixture, const std::function<void(AppModel&)>& then = {});

}  // namespace lumbra::ShellScenes
