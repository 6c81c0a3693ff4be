#pragma once

// The names of the 85 line icons the app uses, from the Iconoir set shipped in the
// design resource folder's "Icons". A value compares and hashes as its file name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra {

enum class Iconoir {
    alignLeft, arrowDown, arrowRight, arrowUp, attachment, bookStack,
    bug, chatBubble, chatBubbleQuestion, check, checkCircle, circle,
    clipboardCheck, clock, code, coffeeCup, collapse, copy,
    compressLines, computer, cursorPointer, designNib, designPencil, download,
    dragHandGesture, downloadCircle, editPencil, expand, expandLines, flash,
    flask, folder, folderPlus, frameSelect, gitFork, graphUp,
    globe, halfMoon, keyCommand, lock, messageText, microphone,
    microphoneLine, microphoneMute, minus, moreHoriz, moreVert, multiplePagesPlus,
    navArrowDown, navArrowLeft, navArrowRight, navArrowUp, notes, openNewWindow,
    page, pin, play, plus, plusSquare, puzzle,
    qrCode, refresh, search, server, sidebarCollapse, sidebarExpand,
    smartphone, squareDashed, sunLight, taskList, terminal, tools,
    trash, tree, undo, undoCircle, viewColumns2, viewGrid,
    voice, warningCircle, warningCircleSolid, warningTriangle, warningTriangleSolid, xmark,
    xmarkCircle
};

namespace iconoir {

inline constexpr std::size_t count = 85;

// Every icon in declared order (the gallery shows them so).
const std::array<Iconoir, count>& allCases();

// The file name without extension ("align-left", "microphone-solid").
std::string_view fileName(Iconoir icon);
// The icon with exactly this file name; absent for any other text.
std::optional<Iconoir> named(std::string_view fileName);
// The image's name in the design resource folder: "Icons/" + file name.
std::string asset(Iconoir icon);

}  // namespace iconoir

}  // namespace lumbra

template <>
struct std::hash<lumbra::Iconoir> {
    std::size_t operator()(lumbra::Iconoir icon) const noexcept {
        return std::hash<std::string_view>{}(lumbra::iconoir::fileName(icon));
    }
};
