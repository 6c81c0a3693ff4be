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

    // What to do with a file that exists but can't be read (refused, no regular file, over
    // `readLimit`). A reader leaves it; the writer moves it aside, as it can't save
    // over data it never read.
    enum class Unreadable { leave, setAside };

    // What a load couldn't read, for the person to be told.
    struct Unread {
        std::string reason;                           // "Permission denied", "it is a folder", ...
        std::optional<std::filesystem::path> keptAs;  // where the file's data is kept now
        // Why it couldn't be kept; `save` then refuses to replace the file.
        std::optional<std::string> keepProblem;
    };

    // Never fails. A missing file gives the empty workspace. An undecodable one is first
    // copied aside as "workspace.unreadable-<seconds since 1970>.json" (unless an earlier
    // copy holds the same bytes) and gives the empty workspace. One that exists but can't
    // be read gives the empty workspace and, with `setAside`, is moved to that name.
    // `unread` tells what happened; when the file couldn't be kept, `loadProblem` says
    // why and `save` refuses to replace it, so its only copy of the data is never lost.
    static Workspace load(const std::filesystem::path& path, Unreadable unreadable = Unreadable::leave);
    // Creates the folder (mode 0700), then replaces the file atomically. Throws
    // std::runtime_error with the failing step's message.
    void save(const std::filesystem::path& path) const;

    // The file form: pretty-printed, sorted keys, "\/" for every solidus, ISO 8601 dates.
    std::string fileText() const;

    const std::optional<std::string>& loadProblem() const { return loadProblem_; }
    const std::optional<Unread>& unread() const { return unread_; }

    // Equal when both lists are equal; what the last load reported plays no part.
    friend bool operator==(const Workspace& a, const Workspace& b) {
        return a.projects == b.projects && a.chats == b.chats;
    }

private:
    std::optional<std::string> loadProblem_;
    std::optional<Unread> unread_;
    std::optional<std::filesystem::path> keptUnreadable_;  // a file that save must not replace
};

template <>
struct Codec<Workspace> {
    static JSONValue encode(const Workspace& workspace, const CodingStyle& style);
    static Workspace decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
