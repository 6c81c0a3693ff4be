#pragma once

// What the library pane shows, top to bottom, as plain values: for each project that has
// a visible entry, its header and its cards in rows of the grid's column count; the
// pane's own project first, the others most recently opened first; and, when nothing is
// visible, one line saying why. The pane's list view draws one row per value, so only
// the rows near the visible part get card widgets.

#include <optional>
#include <string>
#include <vector>

#include "Chat/LibraryEntry.h"
#include "Chat/Workspace.h"

namespace lumbra {

// The pane's filter: a kind (absent: every kind) and the search text, used as typed.
struct LibraryFilter {
    std::optional<LibraryEntry::Kind> kind;
    std::string search;

    // The entry is of the kind, and the search is empty or found, case ignored, in its
    // shown title or its project's name.
    bool shows(const LibraryEntry& entry) const;
};

// What the pane's scans still wait for: the first of them, and the projects whose folders
// haven't answered.
struct LibraryWaiting {
    bool firstScan = false;
    std::vector<std::string> projects;  // their names, in the scan's order

    friend bool operator==(const LibraryWaiting&, const LibraryWaiting&) = default;
};

struct LibraryRow {
    // `note`: a line of text, why nothing shows or what is still waited for.
    enum class Kind { header, cards, note };

    Kind kind = Kind::header;
    Project project;       // header and cards rows: the group's project
    bool ownProject = false;  // header rows: the group is the pane's own project ("this project")
    std::vector<LibraryEntry> entries;  // cards rows: at most `columns`, in scan order
    int columns = 1;       // cards rows: the grid's column count, which a short row keeps
    std::string text;      // note rows: what to say
    int top = 0;           // the room above the row, in points
    int bottom = 0;        // the room below it (the list's padding after the last row)

    friend bool operator==(const LibraryRow&, const LibraryRow&) = default;
};

// A card's place in the grid: the list row that holds it and its column there.
struct LibraryPlace {
    std::size_t row = 0;
    std::size_t column = 0;

    friend bool operator==(const LibraryPlace&, const LibraryPlace&) = default;
};

// Where one list of rows differs from another: from `first` on, up to `beforeEnd` in the
// first list and `afterEnd` in the second, after which the two agree again.
struct LibraryChange {
    std::size_t first = 0;
    std::size_t beforeEnd = 0;
    std::size_t afterEnd = 0;

    friend bool operator==(const LibraryChange&, const LibraryChange&) = default;
};

// The keys that move the keyboard among the cards: Tab and Shift+Tab, the arrows, Page
// Down and Page Up, Home and End.
enum class LibraryKey { next, previous, left, right, up, down, pageDown, pageUp, first, last };

namespace LibraryRows {

// The layout's fixed sizes, in points.
inline constexpr int padding = 16;        // round the whole list
inline constexpr int groupSpacing = 20;   // between groups
inline constexpr int headerSpacing = 10;  // between a group's header and its cards
inline constexpr int gridSpacing = 12;    // between cards, across and down
inline constexpr int minimumCardWidth = 220;
inline constexpr int emptyTextGap = 40;   // above the note when nothing shows

inline constexpr const char* nothingMatches = "Nothing matches.";
inline constexpr const char* nothingYet =
    "Nothing in the Library yet: canvases and plans appear here as Claude makes them.";
// What the library says of the projects whose folders don't answer, by name.
std::string waitingText(const std::vector<std::string>& projects);

// `project` first, then the workspace's other projects, most recently opened first.
std::vector<Project> projectOrder(const Project& project, const Workspace& workspace);
// The ids of the workspace's projects, most recently opened first: the reload loop
// starts again whenever they change.
std::vector<UUID> reloadKey(const Workspace& workspace);

// How many cards fit side by side in a pane `width` points wide: columns at least 220
// points wide, 12 apart, inside the list's padding; never fewer than one.
int columns(int width);

// The rows for `items` (one scan's entries, each project's newest first) under `filter`,
// grouped in `order` with `ownProjectID` marked, `columns` cards a row, while the scans
// wait for what `waiting` says. Before the first scan the groups of `items` alone, or a
// blank note.
std::vector<LibraryRow> rows(const std::vector<LibraryEntry>& items, const LibraryFilter& filter,
                             const std::vector<Project>& order, const UUID& ownProjectID, int columns,
                             const LibraryWaiting& waiting = {});

// The smallest run of rows that turns `before` into `after`: the rows they begin and end
// with alike are kept.
LibraryChange change(const std::vector<LibraryRow>& before, const std::vector<LibraryRow>& after);

// Where `key` takes the keyboard from the card at `at` (none: from outside the grid) in
// `rows`, by the grid's order whichever rows have cards made. Tab and Shift+Tab go card by
// card across the projects, and none past either end (the keyboard leaves the grid);
// Right and Left do the same but stop at the ends. Down and Up go to the next row of
// cards, or the one before, in the nearest column; Page Down and Page Up by `pageRows`
// rows of cards, stopping at the first and the last row; Home and End to the first and
// last card. From outside, every key but Shift+Tab and End comes to the first card.
std::optional<LibraryPlace> move(const std::vector<LibraryRow>& rows, std::optional<LibraryPlace> at, LibraryKey key,
                                 std::size_t pageRows);

}  // namespace LibraryRows

}  // namespace lumbra
