#pragma once

// The library pane's scenes, from project folders made for them in a temporary folder:
// "library" (two projects with canvases and plans, the pane's own project first) and
// "library-empty" (a project with nothing in it yet).

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::LibraryScenes {

std::vector<Scene> all();

}  // namespace lumbra::LibraryScenes
