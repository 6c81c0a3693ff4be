#include "Pages/CanvasSchemeHandler.h"

#include "Chat/CanvasFiles.h"
#include "Pages/BoardGuard.h"
#include "Support/Paths.h"
#include "Support/ResourceFolder.h"

namespace lumbra {

SchemeReply CanvasSchemeHandler::reply(const std::optional<std::string>& url) const {
    auto resource = CanvasFiles::resource(url, folder, pluginsFolder.empty() ? plugins() : pluginsFolder);
    auto content = resource.isMissing() ? std::nullopt : readFile(*resource.file);
    if (!content) return SchemeReply::notFound("Not on the canvas");
    std::string body = CanvasFiles::isBoard(url) ? BoardGuard::guarded(*content) : std::move(*content);
    return {200, CanvasFiles::mimeType(*resource.file), std::move(body)};
}

std::filesystem::path CanvasSchemeHandler::resources() {
    auto candidates = ResourceFolder::candidates("Lumbra");
    return ResourceFolder::first(candidates).value_or(candidates.front());
}

std::filesystem::path CanvasSchemeHandler::plugins() { return resources() / "plugins"; }

}  // namespace lumbra
