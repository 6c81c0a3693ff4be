#pragma once

// The chat screen's scenes: "chat-rows" (every kind of row), "tool-card" (a pending tool
// request), "deny-with-reason" (its reason field open with a reason typed), "plan-card"
// (a plan of 200 lines) and "questions-form" (questions with one answer chosen).

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::ChatScreenScenes {

std::vector<Scene> all();

}  // namespace lumbra::ChatScreenScenes
