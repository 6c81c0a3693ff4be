#pragma once

// What the sidebar's list shows, top to bottom, as plain values: every project, most
// recently opened first, and under the selected one its "New chat" row and its started
// chats, most recently updated first. The list view draws one row per value.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Chat/ChatStatus.h"
#include "Chat/Workspace.h"

namespace lumbra {

struct SidebarRow {
    enum class Kind { project, newChat, chat };

    Kind kind = Kind::project;
    Project project;           // the row's project; a chat row's own project
    std::optional<Chat> chat;  // chat rows only
    // A project row: its project is the selected one (open). A chat row: its chat is the
    // selected one.
    bool highlighted = false;
    // A project row: the most urgent status of its chats. A chat row: the agent's last
    // status for it, idle when it reported none.
    ChatStatus status;
    // The last row of the open project's chat list, which keeps some space below it.
    bool endsList = false;

    // The row's identity in the list: the project's or the chat's id.
    std::string key() const;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

std::vector<SidebarRow> sidebarRows(const Workspace& workspace, const std::optional<UUID>& selectedProjectID,
                                    const std::optional<std::string>& selectedChatID,
                                    const std::map<std::string, ChatStatus>& statuses);

// The most rows a screen `height` pixels tall can show at once (the shortest row is 28
// pixels tall), counting a row cut at either end; every row when the height is unknown.
std::size_t rowsOnScreen(int height);

}  // namespace lumbra
