#pragma once

// The toolbox panes' scenes, in the main window beside a chat: "browser-start" (the
// browser tab before its first page: the start page of dev servers) and "browser-page"
// (a shop page loaded from a file, the picker armed), "toolbox-tabs" (canvases, a plan
// and the browser in the strip, a canvas in front), "toolbox-empty" (no tab open; the
// column without a project is in "empty-workspace").

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::ToolboxScenes {

std::vector<Scene> all();

}  // namespace lumbra::ToolboxScenes
