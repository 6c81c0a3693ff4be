#pragma once

// The toolbox panes' scenes, in the main window beside a chat: "browser-start" (the
// browser tab before its first page: the start page of dev servers) and "browser-page"
// (a shop page loaded from a file, the picker armed).

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::ToolboxScenes {

std::vector<Scene> all();

}  // namespace lumbra::ToolboxScenes
