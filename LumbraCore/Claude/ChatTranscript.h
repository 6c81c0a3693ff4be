#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Chat/ChatLog.h"

namespace lumbra {

// Claude Code's saved transcript of a session: where it lives, and the chat log that
// its lines rebuild (the person's messages and what the assistant said and did).
namespace ChatTranscript {

// Claude Code's own folder: $CLAUDE_CONFIG_DIR when it is set, else home/.claude.
std::filesystem::path configFolder(const std::filesystem::path& home);

// Where Claude Code writes the session's transcript: <config folder>/projects/<folder
// name of the project's real path>/<session id>.jsonl. Nothing for a session id that
// is no UUID: it becomes a file name.
std::optional<std::filesystem::path> file(const std::string& sessionID, const std::filesystem::path& directory,
                                          const std::filesystem::path& home);

// The session's transcript as it is on disk: `file` when it exists, else the session's
// file in any other project folder of Claude Code's (session ids are unique, and Claude
// Code resumes a session from any folder), so a moved project or a changed naming rule
// still finds it. Nothing when there is none.
std::optional<std::filesystem::path> find(const std::string& sessionID, const std::filesystem::path& directory,
                                          const std::filesystem::path& home);

// The log the transcript rebuilds, ending as a finished turn. Never fails: a missing or
// unreadable file gives an empty log, and lines it can't use are left out.
ChatLog restore(const std::string& sessionID, const std::filesystem::path& directory,
                const std::filesystem::path& home);

// The same from the transcript's text.
ChatLog replay(std::string_view text, const std::string& sessionID);

// Claude Code's folder name for a project path: every UTF-16 code unit that is no ASCII
// letter or digit becomes "-"; a name longer than 200 is cut there and followed by "-"
// and a hash of the whole path.
std::string folderName(std::string_view path);

}  // namespace ChatTranscript

}  // namespace lumbra
