#pragma once

// Every scene, in the order scripts/screens renders them. A view's issue adds its
// scenes here.

#include <string_view>
#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::SceneCatalog {

const std::vector<Scene>& all();
const Scene* named(std::string_view name);

}  // namespace lumbra::SceneCatalog
