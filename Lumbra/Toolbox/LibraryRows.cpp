/*
 * Turns a scan's entries into the flat list of rows the pane draws, and answers layout and
 * keyboard questions about that list without touching a widget. `rows` filters the entries, groups
 * them by project and cuts each group into rows of the given column count; `change` finds the
 * stretch where two such lists differ; `move` steps through the cards by row and column. Nothing
 * is kept between calls, so a `LibraryPlace` means something only against the rows it came from,
 * and `move` corrects one that no longer fits.
 */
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

// The pane's own project is skipped among the recent ones by its id, so it gets one group, whether
// or not the workspace lists it.
std::vector<Project> projectOrder(const Project& project, const Workspace& workspace) {
    std::vector<Project> order{project};
    for (auto& other : workspace.recentProjects())
        if (other.id != project.id) order.push_back(std::move(other));
    return order;
}

// The order counts as well as the ids: a project that moves up the recent list changes the key.
std::vector<UUID> reloadKey(const Workspace& workspace) {
    std::vector<UUID> key;
    for (const auto& project : workspace.recentProjects()) key.push_back(project.id);
    return key;
}

// From A B C D to A X D the result is 1, 3, 2: rows 1 and 2 of the old list give way to row 1 of
// the new. Equal lists give three equal numbers.
LibraryChange change(const std::vector<LibraryRow>& before, const std::vector<LibraryRow>& after) {
    std::size_t first = 0, same = std::min(before.size(), after.size());
    while (first < same && before[first] == after[first]) ++first;
    // The walk back stops at `first`, so no row is counted as both beginning and end: from A A to
    // A gives 1, 2, 1, one row gone.
    std::size_t beforeEnd = before.size(), afterEnd = after.size();
    while (beforeEnd > first && afterEnd > first && before[beforeEnd - 1] == after[afterEnd - 1]) --beforeEnd, --afterEnd;
    return {first, beforeEnd, afterEnd};
}

// A row of n cards has n - 1 gaps, so one gap is added before dividing by card plus gap. A width
// of 716 leaves 684 inside, and 696 / 232 is 3 columns; at 715 it is 2.
int columns(int width) {
    int inside = width - 2 * padding;
    return std::max(1, (inside + gridSpacing) / (minimumCardWidth + gridSpacing));
}

// Expects at least one name; `rows` calls it only when there is one.
std::string waitingText(const std::vector<std::string>& projects) {
    if (projects.size() == 1)
        return "Waiting for the folder of " + projects.front() + ": its canvases and plans show here once it answers.";
    std::string names;
    // Three names read "A, B and C", two read "A and B".
    for (std::size_t i = 0; i < projects.size(); ++i)
        names += (i == 0 ? "" : i + 1 == projects.size() ? " and " : ", ") + projects[i];
    return "Waiting for the folders of " + names + ": their canvases and plans show here once they answer.";
}

std::vector<LibraryRow> rows(const std::vector<LibraryEntry>& items, const LibraryFilter& filter,
                             const std::vector<Project>& order, const UUID& ownProjectID, int columns,
                             const LibraryWaiting& waiting) {
    // A count of zero would keep the loop over `start` below from ever moving on.
    columns = std::max(1, columns);
    std::vector<LibraryRow> out;
    for (const auto& project : order) {
        std::vector<LibraryEntry> visible;
        // Entries keep the order of `items` within their group. One whose project isn't in `order`
        // gets no row.
        for (const auto& entry : items)
            if (entry.project.id == project.id && filter.shows(entry)) visible.push_back(entry);
        if (visible.empty()) continue;
        LibraryRow header;
        header.kind = LibraryRow::Kind::header;
        header.project = project;
        header.ownProject = project.id == ownProjectID;
        header.top = out.empty() ? padding : groupSpacing;
        out.push_back(std::move(header));
        // Five visible entries in 3 columns give a row of three and a row of two, both with
        // `columns` at 3 so the short one keeps the card width.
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
    // The list never goes without rows: before the first scan is back the note is blank,
    // for there is nothing to say either way.
    if (out.empty() || !waiting.projects.empty()) {
        LibraryRow note;
        note.kind = LibraryRow::Kind::note;
        // Folders still waited for come before the other texts, and get their note even below
        // groups of cards. "Nothing matches" is for items that exist but give no row.
        if (!waiting.projects.empty())
            note.text = waitingText(waiting.projects);
        else if (!waiting.firstScan)
            note.text = items.empty() ? nothingYet : nothingMatches;
        note.top = out.empty() ? padding + emptyTextGap : groupSpacing;
        out.push_back(std::move(note));
    }
    // There is a last row even with no projects at all, since an empty list has just been given
    // its note.
    out.back().bottom = padding;
    return out;
}

std::optional<LibraryPlace> move(const std::vector<LibraryRow>& rows, std::optional<LibraryPlace> at, LibraryKey key,
                                 std::size_t pageRows) {
    // Steps are counted in this list rather than in `rows`, which is how headers and notes are
    // passed over. Its rows have at least one entry, so `width(row) - 1` can't wrap below zero.
    std::vector<std::size_t> withCards;  // the rows holding cards, top to bottom
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == LibraryRow::Kind::cards && !rows[i].entries.empty()) withCards.push_back(i);
    if (withCards.empty()) return std::nullopt;
    auto width = [&](std::size_t row) { return rows[row].entries.size(); };
    auto first = LibraryPlace{withCards.front(), 0};
    auto last = LibraryPlace{withCards.back(), width(withCards.back()) - 1};
    if (!at) {
        if (key == LibraryKey::previous || key == LibraryKey::last) return last;
        return first;
    }
    // The row with the keyboard among the rows of cards: a place that went (the rows
    // changed under it) counts from the nearest one above.
    auto index = std::size_t(std::upper_bound(withCards.begin(), withCards.end(), at->row) - withCards.begin());
    // With cards in rows 1, 2 and 5 and a place in row 4, the search gives index 2, and one back
    // is row 2. A place above all the cards counts from the first row.
    index = index == 0 ? 0 : index - 1;
    LibraryPlace here{withCards[index], std::min(at->column, width(withCards[index]) - 1)};
    // The index is signed so that going up from the first row gives -1, which is clamped to 0. The
    // column is clamped as well: from column 3 onto a row of two cards lands on column 1.
    auto rowAt = [&](std::ptrdiff_t i) {
        auto row = withCards[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(withCards.size()) - 1))];
        return LibraryPlace{row, std::min(here.column, width(row) - 1)};
    };
    // A page of zero rows still moves by one, so the key always has an effect away from the ends.
    auto by = std::ptrdiff_t(std::max<std::size_t>(pageRows, 1));
    switch (key) {
    case LibraryKey::next:
    case LibraryKey::right:
        if (here.column + 1 < width(here.row)) return LibraryPlace{here.row, here.column + 1};
        if (index + 1 < withCards.size()) return LibraryPlace{withCards[index + 1], 0};
        // No place means the keyboard leaves the grid, which only Tab may do here; Right stays on
        // the last card.
        return key == LibraryKey::next ? std::nullopt : std::optional(here);
    case LibraryKey::previous:
    case LibraryKey::left:
        if (here.column > 0) return LibraryPlace{here.row, here.column - 1};
        if (index > 0) return LibraryPlace{withCards[index - 1], width(withCards[index - 1]) - 1};
        return key == LibraryKey::previous ? std::nullopt : std::optional(here);
    case LibraryKey::down: return rowAt(std::ptrdiff_t(index) + 1);
    case LibraryKey::up: return rowAt(std::ptrdiff_t(index) - 1);
    case LibraryKey::pageDown: return rowAt(std::ptrdiff_t(index) + by);
    case LibraryKey::pageUp: return rowAt(std::ptrdiff_t(index) - by);
    case LibraryKey::first: return first;
    case LibraryKey::last: return last;
    }
    // Reached only with a value that is none of the keys above; the keyboard then stays where it
    // is.
    return here;
}

}  // namespace LibraryRows

}  // namespace lumbra
