/*
 * Turns a request URL into a decoded path, the path into a file under one of three folders, and
 * the file into a reply; a failure at one step skips the rest and ends in the 404.
 */
#include "Pages/PlanEditorSchemeHandler.h"

#include <ranges>

#include "Bundle/LumbraDesign.h"
#include "Chat/CanvasFiles.h"
#include "Pages/CanvasSchemeHandler.h"
#include "Support/Paths.h"

namespace lumbra {

PlanEditorSchemeHandler PlanEditorSchemeHandler::app() {
    auto resources = CanvasSchemeHandler::resources();
    return {resources / "PlanEditor", CanvasSchemeHandler::plugins(), LumbraDesign::fontsFolder().value_or(resources)};
}

std::optional<std::filesystem::path> PlanEditorSchemeHandler::resolve(std::string_view path) const {
    std::filesystem::path base = editor;
    std::string_view rest;
    if (path.starts_with("/_shared/")) {
        base = plugins / "_shared";
        // The prefix's nine characters go: "/_shared/a/b.js" leaves "a/b.js", while "/_shared/"
        // alone leaves nothing and is refused below.
        rest = path.substr(9);
    } else if (path.starts_with("/fonts/")) {
        base = fonts;
        rest = path.substr(7);
    } else {
        rest = path.empty() || path == "/" ? "index.html" : path.substr(1);
    }
    if (rest.empty()) return std::nullopt;
    // Only a whole piece counts: "a/../b" is refused, "a..b" isn't.
    for (auto piece : std::views::split(rest, '/'))
        if (std::string_view(piece.begin(), piece.end()) == "..") return std::nullopt;
    return CanvasFiles::resolve(rest, base).file;
}

SchemeReply PlanEditorSchemeHandler::reply(const std::optional<std::string>& url) const {
    // A request without a URL is taken as one for the start page.
    auto path = CanvasFiles::decodedPath(url.value_or(std::string(startURL)));
    auto file = path ? resolve(*path) : std::nullopt;
    auto content = file ? readFile(*file) : std::nullopt;
    if (!content) return SchemeReply::notFound("Not in the plan editor");
    return {200, CanvasFiles::mimeType(*file), std::move(*content), nullptr, {}};
}

}  // namespace lumbra
