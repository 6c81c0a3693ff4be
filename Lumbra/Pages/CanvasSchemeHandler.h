#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Pages/SchemeReply.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

// Answers the requests of "lumbra-canvas" pages: the files of one canvas folder under
// "/b/" (each HTML board read whole, up to `boardReadLimit`, with the board guard put
// in; any other file streamed), the shared plug-in files under "/_shared/" and the
// canvas page from the app's "plugins/canvas" everywhere else. A canvas file is opened
// beneath its folder without following links. Every file is opened afresh; anything not
// found is a 404 "Not on the canvas". A value: copies are interchangeable and `reply`
// may run on any thread (it blocks on the disk, so never the main one).
struct CanvasSchemeHandler {
    static constexpr std::size_t boardReadLimit = std::size_t{32} << 20;

    std::filesystem::path folder;
    // The plug-ins folder; empty for the app's own (`plugins()`).
    std::filesystem::path pluginsFolder;

    SchemeReply reply(const std::optional<std::string>& url) const;
    // Serves `page` the canvas scheme from the canvas folder `folder`, each request in
    // that folder's turn.
    static void serve(WebKitWebView* page, const std::filesystem::path& folder);

    // The app's resources folder + "plugins".
    static std::filesystem::path plugins();
    // The app's resources folder: share/lumbra/Lumbra beside the programs.
    static std::filesystem::path resources();
    // The text of one of the app's own page scripts, `relative` to its resources folder,
    // read once per process; empty when it can't be read. Main thread only.
    static const std::string& script(const std::string& relative);
};

}  // namespace lumbra
