#include "Pages/FileSchemeHandler.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>

#include "Chat/CanvasFiles.h"
#include "Pages/PageScheme.h"
#include "Pages/WebKitLibrary.h"
#include "Support/GLibPointer.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

constexpr const char* unavailable = "The file isn't there, or it lies outside the folders this page may read.";

// Why `file`, which is no regular file to serve, fails: what it is when the system finds it
// beneath the folders, and otherwise that it isn't there.
std::string unserved(const FileAddress& file, const std::vector<std::filesystem::path>& folders) {
    return FileAddress::whyNoPage(file.path, file.findIn(folders)).value_or(unavailable);
}

// How much of a file its content's type is judged by.
constexpr std::size_t sniffed = 4096;

// Whether a document served as `type` runs scripts: a page, which a name alone doesn't
// make of a file with more than one name.
bool runsScripts(std::string_view type) {
    return type == "text/html" || type == "application/xhtml+xml" || type == "image/svg+xml";
}

// The media type of content beginning with `head`, judged without any name; plain text
// when there is none.
std::string typeOfContent(std::string_view head) {
    if (head.empty()) return "text/plain";
    auto guessed = owned(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), nullptr));
    auto media = owned(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    return media ? media.get() : "application/octet-stream";
}

// The media type of the file open at `fd`, by the name the system opened it by (never
// the name asked for, which a link may give any ending), as `FileSchemeHandler::typeOf`
// judges it. What the system can't tell is served as nothing a page shows.
std::string typeOfOpened(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "application/octet-stream";
    auto name = std::filesystem::path(realPathOf(fd)).filename().string();
    return FileSchemeHandler::typeOf(name, info.st_nlink, readOpenFileHead(fd, sniffed).value_or(""));
}

// What a document served as `type` is held to, on the project's host or another. Only
// HTML shares the project's origin: an XML document's style sheet reads files as its
// origin may, whatever its scripts may connect to.
const char* policyFor(const std::string& type, bool projectHost) {
    if (!runsScripts(type)) return FileSchemeHandler::documentPolicy;
    return type == "text/html" && projectHost ? FileSchemeHandler::projectPolicy : FileSchemeHandler::policy;
}

}  // namespace

SchemeReply FileSchemeHandler::reply(const std::optional<std::string>& url) const {
    auto host = url ? hostOf(*url) : std::nullopt;
    // The project's host on the project's scheme, any other on the other.
    if (host && (*host == projectHost) != isProjects(*url)) return SchemeReply::failed(unavailable);
    auto folders = host && hosts ? hosts->folders(*host) : std::nullopt;
    if (!folders) return SchemeReply::failed(unavailable);
    auto file = FileAddress::read(shown(*url));
    if (!file) return SchemeReply::failed(unavailable);
    int fd = file->openBeneath(*folders);
    if (fd < 0) return SchemeReply::failed(unserved(*file, *folders));
    auto out = SchemeReply::streamed(fd, typeOfOpened(fd), SchemeReply::failed(unavailable));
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

std::string FileSchemeHandler::served(const FileAddress& file, std::string_view host, std::string_view scheme) {
    std::string out(scheme);
    out.append("://").append(host).append(file.encodedPath);
    if (file.query) out.append(1, '?').append(*file.query);
    if (file.fragment) out.append(1, '#').append(*file.fragment);
    return out;
}

std::optional<std::string> FileSchemeHandler::hostOf(std::string_view url) { return FileAddress::servedHost(url); }

bool FileSchemeHandler::isProjects(std::string_view url) {
    return FileAddress::servedSchemeOf(url) == FileAddress::servedScheme;
}

std::string FileSchemeHandler::typeOf(std::string_view name, std::uintmax_t names, std::string_view head) {
    auto type = CanvasFiles::mimeType(std::filesystem::path(name));
    type = type.substr(0, type.find(';'));
    // A name that tells nothing leaves it to the content.
    if (type == "application/octet-stream") return typeOfContent(head);
    // So does a page's name on a file with more than one (a hard link an archive or a
    // tool made, say to a key): only a page's content keeps it a page, of the kind its
    // name says, so linked trees of real pages work as ever.
    if (names <= 1 || !runsScripts(type)) return type;
    auto content = typeOfContent(head);
    return runsScripts(content) ? type : content;
}

std::string FileSchemeHandler::shown(std::string_view url) {
    return FileAddress::fromServed(url).value_or(std::string(url));
}

void FileSchemeHandler::serve(WebKitWebView* page, FileSchemeHandler handler, PageScheme::Admits admits) {
    // Only a page of the project's scheme shows its files: WebKit refuses them to any
    // other document, whatever it learnt of the host. The other scheme's pages, each with
    // an origin of its own, could show none of their own files so.
    auto* security = webkit().webkit_web_context_get_security_manager(webkit().webkit_web_view_get_context(page));
    webkit().webkit_security_manager_register_uri_scheme_as_display_isolated(
        security, std::string(FileAddress::servedScheme).c_str());
    // A host's requests wait for the turn of its first folder: a folder that doesn't
    // answer holds back only the pages reading it.
    auto folderOf = [hosts = handler.hosts](const std::string& url) {
        auto host = hostOf(url);
        auto folders = host && hosts ? hosts->folders(*host) : std::nullopt;
        return folders && !folders->empty() ? folders->front() : std::filesystem::path(FileAddress::servedScheme);
    };
    auto replier = [handler = std::move(handler)](const auto& url) { return handler.reply(url); };
    PageScheme::serve(page, FileAddress::servedScheme, replier, admits, folderOf);
    PageScheme::serve(page, FileAddress::outsideScheme, std::move(replier), std::move(admits), std::move(folderOf));
}

}  // namespace lumbra
