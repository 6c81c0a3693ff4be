/*
 * Joins the scene lists of the separate views into one list, built on first use and kept until the
 * program ends. Lookup by name searches that same list.
 */
#include "Scenes/SceneCatalog.h"

#include "Scenes/ChatScreenScenes.h"
#include "Scenes/ChatViewScenes.h"
#include "Scenes/DesignScenes.h"
#include "Scenes/ShellScenes.h"
#include "Scenes/ToolboxScenes.h"

namespace lumbra::SceneCatalog {

const std::vector<Scene>& all() {
    // Never changed once built, so pointers handed out by the lookup stay valid.
    static const std::vector<Scene> scenes = [] {
        std::vector<Scene> out;
        for (auto& scene : DesignScenes::all()) out.push_back(std::move(scene));
        for (auto& scene : ChatScreenScenes::all()) out.push_back(std::move(scene));
        for (auto& scene : ShellScenes::all()) out.push_back(std::move(scene));
        for (auto& scene : ChatViewScenes::all()) out.push_back(std::move(scene));
        for (auto& scene : ToolboxScenes::all()) out.push_back(std::move(scene));
        return out;
    }();
    return scenes;
}

// Needs an exact match; an unknown name gives null, which the caller must check.
const Scene* named(std::string_view name) {
    for (const auto& scene : all())
        if (scene.name == name) return &scene;
    return nullptr;
}

}  // namespace lumbra::SceneCatalog
