#pragma once

// The chat view in the main window, one turn of a new chat from before to after:
// "chat-before" (a typed first message), "chat-streaming" (the answer streaming in),
// "chat-after" (the finished turn), "chat-asking" (a permission card while the turn
// waits), "chat-start-error" (Claude Code missing), "chat-composer" (plan mode, the
// canvas chip on and three attachments, a long typed text), "chat-stopped-mid-tool"
// (Claude Code ended while a tool ran).

#include <vector>

#include "Scenes/Scene.h"

namespace lumbra::ChatViewScenes {

std::vector<Scene> all();

}  // namespace lumbra::ChatViewScenes
