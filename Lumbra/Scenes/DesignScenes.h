#pragma once

// The design system's scenes: "type-and-icons" (every font token and every icon).

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::DesignScenes {

std::vector<Scene> all();

}  // namespace lumbra::DesignScenes
