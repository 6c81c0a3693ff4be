#pragma once

#include <string>
#include <string_view>

namespace lumbra {

// Tames a board page before the canvas shows it: one script at the top of the document
// pins the pixel ratio to 1, stubs canvas drawing on small touch screens, stops
// animation-frame loops shortly after load, answers that reduced motion is wanted,
// cuts CSS animations and transitions to nothing, pauses videos, keeps storage in memory
// where the board's frame has none, and tells the canvas page, which can't read the
// board's document, what element lies under a point.
struct BoardGuard {
    // The style sheet that finishes every CSS animation and transition at once.
    static const std::string stillCSS;
    // The guard script, one line of JavaScript.
    static const std::string script;
    // The script in its element, built once.
    static const std::string& tag();

    // The board's HTML with the tag after its head start tag, else after a leading
    // doctype, else at the start. Bytes that are not UTF-8 come back unchanged.
    static std::string guarded(std::string_view html);
};

}  // namespace lumbra
