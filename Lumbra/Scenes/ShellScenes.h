#pragma once

// The main window's scenes, from a fixture workspace in a folder of their own and no
// agent (the statuses and the Remote Control status are set as the agent would report
// them): "empty-workspace", "projects-and-chats" (working and asking dots),
// "remote-control" (the sheet with a pairing offer and two phones) and "alert".

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::ShellScenes {

std::vector<Scene> all();

}  // namespace lumbra::ShellScenes
