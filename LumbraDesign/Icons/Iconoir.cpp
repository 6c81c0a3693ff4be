/*
 * Ties each icon to its file name purely by position: a case's number is its index in the table.
 * Names, lookups and asset paths all go through that table, so a case added, removed or moved in
 * the enum needs the same change here, and the count must match. Too few names would still compile
 * and leave empty ones at the end.
 */
#include "Icons/Iconoir.h"

namespace lumbra::iconoir {

namespace {

// File names in the order of the cases.
constexpr std::array<std::string_view, count> fileNames = {
    "align-left",
    "arrow-down",
    "arrow-right",
    "arrow-up",
    "attachment",
    "book-stack",
    "bug",
    "chat-bubble",
    "chat-bubble-question-solid",
    "check",
    "check-circle-solid",
    "circle",
    "clipboard-check",
    "clock",
    "code",
    "coffee-cup",
    "collapse",
    "copy",
    "compress-lines",
    "computer",
    "cursor-pointer",
    "design-nib",
    "design-pencil",
    "download",
    "drag-hand-gesture",
    "download-circle",
    "edit-pencil",
    "expand",
    "expand-lines",
    "flash",
    "flask",
    "folder",
    "folder-plus",
    "frame-select",
    "git-fork",
    "graph-up",
    "globe",
    "half-moon",
    "key-command",
    "lock",
    "message-text",
    "microphone-solid",
    "microphone",
    "microphone-mute",
    "minus",
    "more-horiz",
    "more-vert",
    "multiple-pages-plus",
    "nav-arrow-down",
    "nav-arrow-left",
    "nav-arrow-right",
    "nav-arrow-up",
    "notes",
    "open-new-window",
    "page",
    "pin-solid",
    "play-solid",
    "plus",
    "plus-square",
    "puzzle",
    "qr-code",
    "refresh",
    "search",
    "server",
    "sidebar-collapse",
    "sidebar-expand",
    "smartphone-device",
    "square-dashed",
    "sun-light",
    "task-list",
    "terminal",
    "tools",
    "trash",
    "tree",
    "undo",
    "undo-circle-solid",
    "view-columns-2",
    "view-grid",
    "voice",
    "warning-circle",
    "warning-circle-solid",
    "warning-triangle",
    "warning-triangle-solid",
    "xmark",
    "xmark-circle-solid",
};

}  // namespace

const std::array<Iconoir, count>& allCases() {
    static const auto cases = [] {
        std::array<Iconoir, count> out{};
        // Casting the index back to a case works because the enum numbers its cases from 0 without
        // gaps.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<Iconoir>(i);
        return out;
    }();
    return cases;
}

// The case must be a declared one, since the index isn't checked.
std::string_view fileName(Iconoir icon) { return fileNames[static_cast<std::size_t>(icon)]; }

// Matches file names, not case names, and the two can differ: "microphone" gives microphoneLine,
// while the microphone case is found under "microphone-solid".
std::optional<Iconoir> named(std::string_view name) {
    for (std::size_t i = 0; i < count; ++i)
        if (fileNames[i] == name) return static_cast<Iconoir>(i);
    return std::nullopt;
}

// The extension is left to the caller; IconMask appends ".svg" before looking the file up.
std::string asset(Iconoir icon) { return "Icons/" + std::string(fileName(icon)); }

}  // namespace lumbra::iconoir
