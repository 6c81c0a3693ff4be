#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Pages/SchemeReply.h"

namespace lumbra {

// Answers the requests of the plan editor page on "lumbra-plan": the editor's own files
// from the app's "PlanEditor" folder, the shared plug-in files under "/_shared/" and the
// design fonts under "/fonts/". Files are served unchanged and read afresh; anything not
// found is a 404 "Not in the plan editor". A value: `reply` may run on any thread.
struct PlanEditorSchemeHandler {
    static constexpr std::string_view scheme = "lumbra-plan";
    static constexpr std::string_view startURL = "lumbra-plan://editor/";

    std::filesystem::path editor;
    std::filesystem::path plugins;
    std::filesystem::path fonts;

    // The app's folders: its resources' "PlanEditor" and "plugins", and the design
    // fonts (the app's resources folder when the design has none).
    static PlanEditorSchemeHandler app();

    // The file a decoded request path names, or nothing when it names none or any of
    // its pieces is "..".
    std::optional<std::filesystem::path> resolve(std::string_view path) const;
    SchemeReply reply(const std::optional<std::string>& url) const;
};

}  // namespace lumbra
