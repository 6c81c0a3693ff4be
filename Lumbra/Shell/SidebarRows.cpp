/*
 * Flattens the workspace into the sidebar's rows and gives each an identity. Nothing is cached:
 * each call builds the whole list anew, and the caller compares it with the last one.
 */
#include "Shell/SidebarRows.h"

#include <limits>

#include "Model/AppModel.h"

namespace lumbra {

// A project and its "New chat" row share the project's id; the prefix keeps their keys apart.
std::string SidebarRow::key() const {
    switch (kind) {
        case Kind::project: return "project " + project.id.string();
        case Kind::newChat: return "new chat " + project.id.string();
        case Kind::chat: break;
    }
    // Only chat rows get here, and they must have chat set.
    return "chat " + chat->id;
}

std::vector<SidebarRow> sidebarRows(const Workspace& workspace, const std::optional<UUID>& selectedProjectID,
                                    const std::optional<std::string>& selectedChatID,
                                    const std::map<std::string, ChatStatus>& statuses) {
    std::vector<SidebarRow> rows;
    for (const auto& project : workspace.recentProjects()) {
        bool isOpen = selectedProjectID == project.id;
        rows.push_back({SidebarRow::Kind::project, project, std::nullopt, isOpen,
                        AppModel::status(workspace, statuses, project.id), false});
        if (!isOpen) continue;
        rows.push_back({SidebarRow::Kind::newChat, project, std::nullopt, false, ChatStatus::idle, false});
        for (const auto& chat : workspace.chatsIn(project.id)) {
            if (!chat.started) continue;
            auto status = statuses.find(chat.id);
            rows.push_back({SidebarRow::Kind::chat, project, chat, selectedChatID == chat.id,
                            status == statuses.end() ? ChatStatus::idle : status->second, false});
        }
        // The "New chat" row was added above, so it ends the list when no chat has started.
        rows.back().endsList = true;
    }
    return rows;
}

std::size_t rowsOnScreen(int height) {
    // For 100 pixels this gives 127 / 28 = 4, plus 1 = 5: three whole rows and one cut at each
    // end.
    constexpr int shortestRow = 28;
    if (height <= 0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>((height + shortestRow - 1) / shortestRow) + 1;
}

}  // namespace lumbra
