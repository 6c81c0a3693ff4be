#include "Pages/FileSchemeHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "Chat/CanvasFiles.h"
#include "Pages/PageScheme.h"
#include "Pages/WebKitLibrary.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

constexpr std::string_view base = "lumbra-file://local";
constexpr const char* unavailable = "The file isn't there, or it lies outside the folders this page may read.";

template <typename T>
std::unique_ptr<T, decltype(&g_free)> owned(T* pointer) {
    return {pointer, g_free};
}

// The part of `path` below `folder`, absent when the text doesn't begin with the folder.
// Only picks the folder to open beneath: the system judges what the rest leads to.
std::optional<std::string_view> below(std::string_view path, const std::filesystem::path& folder) {
    std::string prefix = folder.string();
    if (prefix.empty()) return std::nullopt;
    if (prefix.back() != '/') prefix += '/';
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    while (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

// The media type of the file `name` open at `fd`, with no text encoding forced on it: the
// page's own declaration or WebKit's sniffing picks that, as for a file read from disk.
// A name that tells nothing leaves it to the content.
std::string typeOf(int fd, const std::string& name) {
    auto type = CanvasFiles::mimeType(name);
    type = type.substr(0, type.find(';'));
    if (type != "application/octet-stream") return type;
    auto head = readOpenFileHead(fd, 4096).value_or("");
    auto guessed = owned(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), nullptr));
    auto media = owned(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    return media ? media.get() : type;
}

}  // namespace

SchemeReply FileSchemeHandler::reply(const std::optional<std::string>& url) const {
    auto path = CanvasFiles::decodedPath(url);
    if (!path) return SchemeReply::failed(unavailable);
    for (const auto& folder : folders) {
        auto relative = below(*path, folder);
        if (!relative || relative->empty()) continue;
        int opened = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int fd = openBeneath(opened, *relative, LinksBeneath::inside);
        if (opened >= 0) ::close(opened);
        if (fd < 0) continue;
        return SchemeReply::streamed(fd, typeOf(fd, std::string(*relative)), SchemeReply::failed(unavailable));
    }
    return SchemeReply::failed(unavailable);
}

std::vector<std::filesystem::path> FileSchemeHandler::foldersFor(const std::string& project, const std::string& fileURL) {
    std::vector<std::filesystem::path> out;
    auto add = [&](const std::string& folder) {
        if (!folder.empty() && std::find(out.begin(), out.end(), folder) == out.end()) out.emplace_back(folder);
    };
    if (!project.empty()) {
        add(standardizedPath(project));
        add(canonicalPath(standardizedPath(project)));
    }
    if (auto address = served(fileURL))
        if (auto path = CanvasFiles::decodedPath(*address))
            add(std::filesystem::path(standardizedPath(*path)).parent_path().string());
    return out;
}

std::optional<std::string> FileSchemeHandler::served(const std::string& fileURL) {
    gchar *scheme = nullptr, *host = nullptr, *path = nullptr, *query = nullptr, *fragment = nullptr;
    if (!g_uri_split(fileURL.c_str(), G_URI_FLAGS_ENCODED, &scheme, nullptr, &host, nullptr, &path, &query, &fragment,
                     nullptr))
        return std::nullopt;
    auto heldScheme = owned(scheme), heldHost = owned(host), heldPath = owned(path), heldQuery = owned(query),
         heldFragment = owned(fragment);
    bool isFile = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
    bool local = !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0;
    if (!isFile || !local || !path || path[0] != '/') return std::nullopt;
    std::string out = std::string(base) + path;
    if (query) out += std::string("?") + query;
    if (fragment) out += std::string("#") + fragment;
    return out;
}

std::string FileSchemeHandler::shown(std::string_view url) {
    if (!url.starts_with(base) || url.substr(base.size(), 1) != "/") return std::string(url);
    return "file://" + std::string(url.substr(base.size()));
}

void FileSchemeHandler::serve(WebKitWebView* page, FileSchemeHandler handler) {
    PageScheme::serve(page, scheme, [handler = std::move(handler)](const auto& url) { return handler.reply(url); });
    auto* security = webkit().webkit_web_context_get_security_manager(webkit().webkit_web_view_get_context(page));
    webkit().webkit_security_manager_register_uri_scheme_as_display_isolated(security, std::string(scheme).c_str());
}

}  // namespace lumbra
