#pragma once

// An app model for benchmarks of views, kept in `folder`: no agent is started and no
// timer runs, so only the view under test works; GLib's cache folder is there too.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Model/AppModel.h"

namespace lumbra::bench {

inline std::shared_ptr<AppModel> model(const std::filesystem::path& folder) {
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    AppModel::Services services;
    services.agent.socketPath = folder / "agent.sock";
    services.agent.launch = [] {};
    services.timer = {[](std::chrono::milliseconds, std::function<void()>) {}};
    services.agentExecutable = [] { return std::filesystem::path("/bin/true"); };
    return AppModel::create(folder / "workspace.json", std::move(services));
}

}  // namespace lumbra::bench
