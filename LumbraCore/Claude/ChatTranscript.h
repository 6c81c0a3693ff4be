#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Chat/ChatLog.h"

namespace lumbra {

// Claude Code's saved transcript of a session: where it lives, and the chat log that
// its lines rebuild (the person's messages and what the assistant said and did).
namespace ChatTranscript {

// home/.claude/projects/<project folder, links resolved, every character that is no
// letter or number made "-">/<session id>.jsonl. Nothing for a session id that is no
// UUID: it becomes a file name.
std::optional<std::filesystem::path> file(const std::string& sessionID, const std::filesystem::path& directory,
                                          const std::filesystem::path& home);

// The log the transcript rebuilds, ending as a finished turn. Never fails: an unreadable
// file gives an empty log, and lines it can't use are left out.
ChatLog restore(const std::string& sessionID, const std::filesystem::path& directory,
                const std::filesystem::path& home);

// The same from the transcript's text.
ChatLog replay(std::string_view text, const std::string& sessionID);

// Claude Code's folder name for a project path.
std::string folderName(std::string_view path);

}  // namespace ChatTranscript

}  // namespace lumbra
