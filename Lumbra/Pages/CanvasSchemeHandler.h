#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Pages/SchemeReply.h"

namespace lumbra {

// Answers the requests of "lumbra-canvas" pages: the boards of one canvas folder under
// "/b/" (each HTML board with the board guard put in), the shared plug-in files under
// "/_shared/" and the canvas page from the app's "plugins/canvas" everywhere else. Every
// file is read afresh; anything not found is a 404 "Not on the canvas". A value: copies
// are interchangeable and `reply` may run on any thread.
struct CanvasSchemeHandler {
    std::filesystem::path folder;
    // The plug-ins folder; empty for the app's own (`plugins()`).
    std::filesystem::path pluginsFolder;

    SchemeReply reply(const std::optional<std::string>& url) const;

    // The app's resources folder + "plugins".
    static std::filesystem::path plugins();
    // The app's resources folder: share/lumbra/Lumbra beside the programs.
    static std::filesystem::path resources();
};

}  // namespace lumbra
