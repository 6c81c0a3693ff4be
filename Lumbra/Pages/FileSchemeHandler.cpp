#include "Pages/FileSchemeHandler.h"

#include <gio/gio.h>

#include <memory>

#include "Chat/CanvasFiles.h"
#include "Pages/PageScheme.h"
#include "Support/GLibPointer.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

constexpr const char* unavailable = "The file isn't there, or it lies outside the folders this page may read.";

// Why `file`, which is no regular file to serve, fails: what it is when the system finds it
// beneath the folders, and otherwise that it isn't there.
std::string unserved(const FileAddress& file, const std::vector<std::filesystem::path>& folders) {
    switch (file.findIn(folders)) {
    case FoundBeneath::folder: return file.path + " is a folder, not a page.";
    case FoundBeneath::other: return file.path + " is no regular file, not a page.";
    default: return unavailable;
    }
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

// What a document served as `type` is held to, on the project's host or another.
const char* policyFor(const std::string& type, bool projectHost) {
    bool page = type == "text/html" || type == "application/xhtml+xml" || type == "image/svg+xml";
    if (!page) return FileSchemeHandler::documentPolicy;
    return projectHost ? FileSchemeHandler::projectPolicy : FileSchemeHandler::policy;
}

}  // namespace

SchemeReply FileSchemeHandler::reply(const std::optional<std::string>& url) const {
    auto host = url ? hostOf(*url) : std::nullopt;
    auto folders = host && hosts ? hosts->folders(*host) : std::nullopt;
    if (!folders) return SchemeReply::failed(unavailable);
    auto file = FileAddress::read(shown(*url));
    if (!file) return SchemeReply::failed(unavailable);
    int fd = file->openBeneath(*folders);
    if (fd < 0) return SchemeReply::failed(unserved(*file, *folders));
    auto out = SchemeReply::streamed(fd, typeOf(fd, file->path), SchemeReply::failed(unavailable));
    if (out.isFailure()) return out;
    // A JSON module is a file read by script: nothing is served as JSON.
    const auto& type = out.contentType;
    if (type == "application/json" || type == "text/json" || type.ends_with("+json")) out.contentType = "text/plain";
    // The page's host stays its own: no address of it goes out as a referrer. A file
    // runs or applies only as what its type says it is.
    out.extraHeaders = {{"Content-Security-Policy", policyFor(type, host == projectHost)},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Referrer-Policy", "no-referrer"}};
    return out;
}

std::string FileSchemeHandler::served(const FileAddress& file, std::string_view host) {
    std::string out(scheme);
    out.append("://").append(host).append(file.encodedPath);
    if (file.query) out.append(1, '?').append(*file.query);
    if (file.fragment) out.append(1, '#').append(*file.fragment);
    return out;
}

std::optional<std::string> FileSchemeHandler::hostOf(std::string_view url) { return FileAddress::servedHost(url); }

std::string FileSchemeHandler::shown(std::string_view url) {
    return FileAddress::fromServed(url).value_or(std::string(url));
}

void FileSchemeHandler::serve(WebKitWebView* page, FileSchemeHandler handler, PageScheme::Admits admits) {
    // Not display-isolated as the app's other schemes: a page with an origin of its own
    // could show none of its files then. Who may ask for a host's files is `admits`'s to say.
    PageScheme::serve(page, scheme, [handler = std::move(handler)](const auto& url) { return handler.reply(url); },
                      std::move(admits));
}

}  // namespace lumbra
