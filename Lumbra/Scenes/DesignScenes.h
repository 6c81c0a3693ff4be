#pragma once

// The design system's scenes: "type-and-icons" (every font token and every icon),
// "components" (the pieces the gallery doesn't show) and
// the design gallery with its appearance on Auto, Light and Dark ("gallery-auto",
// "gallery-light", "gallery-dark"); each is taken with the desktop light and dark.

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::DesignScenes {

std::vector<Scene> all();

}  // namespace lumbra::DesignScenes
