#include "Toolbox/LibraryRows.h"

#include <algorithm>

#include "Support/Characters.h"

namespace lumbra {

bool LibraryFilter::shows(const LibraryEntry& entry) const {
    if (kind && entry.kind != *kind) return false;
    return search.empty() || characters::containsIgnoringCase(entry.shownName(), search) ||
           characters::containsIgnoringCase(entry.project.name, search);
}

namespace LibraryRows {

std::vector<Project> projectOrder(const Project& project, const Workspace& workspace) {
    std::vector<Project> order{project};
    for (auto& other : workspace.recentProjects())
        if (other.id != project.id) order.push_back(std::move(other));
    return order;
}

std::vector<UUID> reloadKey(const Workspace& workspace) {
    std::vector<UUID> key;
    for (const auto& project : workspace.recentProjects()) key.push_back(project.id);
    return key;
}

int columns(int width) {
    int inside = width - 2 * padding;
    return std::max(1, (inside + gridSpacing) / (minimumCardWidth + gridSpacing));
}

std::vector<LibraryRow> rows(const std::vector<LibraryEntry>& items, const LibraryFilter& filter,
                             const std::vector<Project>& order, const UUID& ownProjectID, int columns) {
    columns = std::max(1, columns);
    std::vector<LibraryRow> out;
    for (const auto& project : order) {
        std::vector<LibraryEntry> visible;
        for (const auto& entry : items)
            if (entry.project.id == project.id && filter.shows(entry)) visible.push_back(entry);
        if (visible.empty()) continue;
        LibraryRow header;
        header.kind = LibraryRow::Kind::header;
        header.project = project;
        header.ownProject = project.id == ownProjectID;
        header.top = out.empty() ? padding : groupSpacing;
        out.push_back(std::move(header));
        for (std::size_t start = 0; start < visible.size(); start += std::size_t(columns)) {
            LibraryRow cards;
            cards.kind = LibraryRow::Kind::cards;
            cards.project = project;
            cards.columns = columns;
            auto end = std::min(visible.size(), start + std::size_t(columns));
            cards.entries.assign(visible.begin() + std::ptrdiff_t(start), visible.begin() + std::ptrdiff_t(end));
            cards.top = start == 0 ? headerSpacing : gridSpacing;
            out.push_back(std::move(cards));
        }
    }
    if (out.empty()) {
        LibraryRow empty;
        empty.kind = LibraryRow::Kind::empty;
        empty.text = items.empty() ? nothingYet : nothingMatches;
        empty.top = padding + emptyTextGap;
        out.push_back(std::move(empty));
    }
    out.back().bottom = padding;
    return out;
}

}  // namespace LibraryRows

}  // namespace lumbra
