#include "Pages/CanvasSchemeHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "Chat/CanvasFiles.h"
#include "Pages/BoardGuard.h"
#include "Pages/PageScheme.h"
#include "Support/Paths.h"
#include "Support/ResourceFolder.h"

namespace lumbra {

namespace {

// The regular file open at `fd` as a streamed reply; a 404 for anything else.
SchemeReply streamed(int fd, const std::filesystem::path& name) {
    return SchemeReply::streamed(fd, CanvasFiles::mimeType(name), SchemeReply::notFound("Not on the canvas"));
}

}  // namespace

void CanvasSchemeHandler::serve(WebKitWebView* page, const std::filesystem::path& folder) {
    PageScheme::serve(
        page, CanvasFiles::scheme,
        [handler = CanvasSchemeHandler{folder, {}}](const auto& url) { return handler.reply(url); }, {},
        [folder](const std::string&) { return folder; });
}

SchemeReply CanvasSchemeHandler::reply(const std::optional<std::string>& url) const {
    auto path = CanvasFiles::decodedPath(url);
    if (path && path->starts_with("/b/")) {
        // The file is opened once, beneath the canvas folder and through no link, and
        // that very descriptor is served: nothing swapped in between can slip through.
        std::string relative = path->substr(3);
        int canvas = CanvasFiles::openFolder(folder);
        int fd = openBeneath(canvas, relative);
        if (canvas >= 0) ::close(canvas);
        if (fd < 0 || !CanvasFiles::isBoard(url)) return streamed(fd, relative);
        // A board is read whole for the guard; a larger one is not served.
        auto content = readOpenFile(fd, boardReadLimit);
        ::close(fd);
        if (!content) return SchemeReply::notFound("Not on the canvas");
        return {200, CanvasFiles::mimeType(relative), BoardGuard::guarded(*content), nullptr, {}};
    }
    // The app's own files.
    auto resource = CanvasFiles::resource(url, folder, pluginsFolder.empty() ? plugins() : pluginsFolder);
    if (resource.isMissing()) return SchemeReply::notFound("Not on the canvas");
    return streamed(::open(resource.file->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), *resource.file);
}

std::filesystem::path CanvasSchemeHandler::resources() {
    auto candidates = ResourceFolder::candidates("Lumbra");
    return ResourceFolder::first(candidates).value_or(candidates.front());
}

std::filesystem::path CanvasSchemeHandler::plugins() { return resources() / "plugins"; }

const std::string& CanvasSchemeHandler::script(const std::string& relative) {
    static std::map<std::string, std::string, std::less<>> read;
    auto found = read.find(relative);
    if (found == read.end()) found = read.emplace(relative, readFile(resources() / relative).value_or("")).first;
    return found->second;
}

}  // namespace lumbra
