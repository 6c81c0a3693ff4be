#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Chat/Chat.h"
#include "Chat/Project.h"

namespace lumbra {

// The person's projects and chats, kept in the workspace file. The app is its only writer.
struct Workspace {
    std::vector<Project> projects;  // stored order; new projects are appended
    std::vector<Chat> chats;        // stored order; new chats are appended

    // Projects by `openedAt`, newest first; equal dates keep stored order.
    std::vector<Project> recentProjects() const;
    // The project's chats by `updatedAt`, newest first; equal dates keep stored order.
    std::vector<Chat> chatsIn(const UUID& projectID) const;

    // Overwrites the first stored element with the same id in place, or appends.
    void update(const Chat& chat);
    void update(const Project& project);
    // Removes the project and every chat that carries its id.
    void remove(const UUID& projectID);

    // "$XDG_DATA_HOME/Lumbra/workspace.json" (default data home ~/.local/share). Creates nothing.
    static std::filesystem::path defaultURL();

    // The longest workspace file read; a longer one counts as unreadable.
    static constexpr std::size_t readLimit = std::size_t{32} << 20;

    // Never fails: a missing or unreadable file (no regular file, or over `readLimit`)
    // gives the empty workspace; an undecodable one is first copied aside as
    // "workspace.unreadable-<seconds since 1970>.json", unless an earlier copy holds the
    // same bytes, and gives the empty workspace. When that copy can't be made,
    // `loadProblem` says why and `save` refuses to replace the file, so its only copy of
    // the data is never lost.
    static Workspace load(const std::filesystem::path& path);
    // Creates the folder (mode 0700), then replaces the file atomically. Throws
    // std::runtime_error with the failing step's message.
    void save(const std::filesystem::path& path) const;

    // The file form: pretty-printed, sorted keys, "\/" for every solidus, ISO 8601 dates.
    std::string fileText() const;

    const std::optional<std::string>& loadProblem() const { return loadProblem_; }

    // Equal when both lists are equal; what the last load reported plays no part.
    friend bool operator==(const Workspace& a, const Workspace& b) {
        return a.projects == b.projects && a.chats == b.chats;
    }

private:
    std::optional<std::string> loadProblem_;
    std::optional<std::filesystem::path> keptUnreadable_;  // a file that save must not replace
};

template <>
struct Codec<Workspace> {
    static JSONValue encode(const Workspace& workspace, const CodingStyle& style);
    static Workspace decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
