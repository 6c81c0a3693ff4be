#include "Support/FileAddress.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <ranges>

#include "Support/GLibPointer.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

// What comes between an address's scheme and its host.
constexpr std::string_view separator = "://";

// The part of `path` below `folder`, absent when the text doesn't begin with the folder.
// Only picks the folder to open beneath: the system judges what the rest leads to.
std::optional<std::string_view> below(std::string_view path, const std::filesystem::path& folder) {
    std::string prefix = folder.string();
    if (prefix.empty()) return std::nullopt;
    if (path == prefix) return std::string_view();
    if (prefix.back() != '/') prefix += '/';
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    while (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

// A folder opened to resolve paths beneath, closed when done.
struct OpenFolder {
    int fd;
    explicit OpenFolder(const std::filesystem::path& folder) : fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd >= 0) ::close(fd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
};

// Where the system finds `path`: the real path of its longest beginning that leads to
// anything, followed by the names after it that lead nowhere (none of them ".."); absent
// when there is no such path.
std::optional<std::string> systemPlace(const std::string& path) {
    // The length of the beginning tried; the rest follows it as written.
    auto end = path.size();
    while (true) {
        int fd = ::open(path.substr(0, end).c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            auto real = realPathOf(fd);
            ::close(fd);
            if (real.empty()) return std::nullopt;
            auto rest = std::string_view(path).substr(end);
            if (real.ends_with('/') && rest.starts_with('/')) rest.remove_prefix(1);
            return real + std::string(rest);
        }
        if ((errno != ENOENT && errno != ENOTDIR) || end <= 1) return std::nullopt;
        auto slash = path.rfind('/', end - 1);
        if (std::string_view(path).substr(slash + 1, end - slash - 1) == "..") return std::nullopt;
        end = slash == 0 ? 1 : slash;
    }
}

// Offers `visit` each of `folders`, open, with the path below it that `path` leads to
// (`written` when read off the path's own text), until `visit` says it is done: first
// each folder the text begins with, then each folder in which the system finds what the
// path leads to, however it got there (a link to the folder or to one above it spells the
// same files otherwise). Only the system judges what either leads to, beneath the folder.
void eachPlace(const std::string& path, const std::vector<std::filesystem::path>& folders,
               const std::function<bool(int folder, std::string_view relative, bool written)>& visit) {
    for (const auto& folder : folders) {
        auto relative = below(path, folder);
        if (!relative) continue;
        OpenFolder opened(folder);
        if (opened.fd >= 0 && visit(opened.fd, *relative, true)) return;
    }
    auto place = systemPlace(path);
    if (!place) return;
    for (const auto& folder : folders) {
        OpenFolder opened(folder);
        if (opened.fd < 0) continue;
        auto real = realPathOf(opened.fd);
        auto relative = real.empty() ? std::nullopt : below(*place, real);
        if (relative && visit(opened.fd, *relative, false)) return;
    }
}

}  // namespace

std::optional<FileAddress> FileAddress::read(std::string_view url) {
    std::string text(url);
    // Parsed as a browser reads the address: the dot segments go before anything asks the
    // system, which would follow a link before it takes the ".." after it. So the gate, the
    // routing and the loader judge the path the browser then asks for.
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr),
                                                      &g_uri_unref);
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    const char* path = g_uri_get_path(uri.get());
    bool isFile = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
    bool local = !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0;
    if (!isFile || !local || !path || path[0] != '/') return std::nullopt;
    auto decoded = owned(g_uri_unescape_string(path, nullptr));
    if (!decoded) return std::nullopt;
    FileAddress out{decoded.get(), path, std::nullopt, std::nullopt};
    if (const char* query = g_uri_get_query(uri.get())) out.query = query;
    if (const char* fragment = g_uri_get_fragment(uri.get())) out.fragment = fragment;
    return out;
}

std::optional<std::string_view> FileAddress::servedSchemeOf(std::string_view url) {
    auto scheme = url.substr(0, url.find(':'));
    if (scheme.size() == url.size()) return std::nullopt;
    for (auto known : {servedScheme, outsideScheme}) {
        if (scheme.size() == known.size() && g_ascii_strncasecmp(scheme.data(), known.data(), known.size()) == 0)
            return known;
    }
    return std::nullopt;
}

bool FileAddress::isServed(std::string_view url) { return servedSchemeOf(url).has_value(); }

std::optional<std::string> FileAddress::servedHost(std::string_view url) {
    auto scheme = servedSchemeOf(url);
    if (!scheme || !url.substr(scheme->size()).starts_with(separator)) return std::nullopt;
    url.remove_prefix(scheme->size() + separator.size());
    auto end = url.find('/');
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    return std::string(url.substr(0, end));
}

std::optional<std::string> FileAddress::fromServed(std::string_view url) {
    auto host = servedHost(url);
    if (!host) return std::nullopt;
    return "file://" + std::string(url.substr(url.find(':') + separator.size() + host->size()));
}

std::optional<std::string> FileAddress::whyNoPage(const std::string& shown, FoundBeneath found) {
    switch (found) {
    case FoundBeneath::folder: return shown + " is a folder, not a page.";
    case FoundBeneath::other: return shown + " is no regular file, not a page.";
    default: return std::nullopt;
    }
}

std::vector<std::filesystem::path> FileAddress::projectFolders(const std::string& project) {
    std::vector<std::filesystem::path> out;
    if (project.empty()) return out;
    for (auto folder : {standardizedPath(project), canonicalPath(standardizedPath(project))}) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.emplace_back(folder);
    }
    return out;
}

int FileAddress::openBeneath(const std::vector<std::filesystem::path>& folders) const {
    int fd = -1;
    eachPlace(path, folders, [&](int folder, std::string_view relative, bool) {
        if (!relative.empty()) fd = lumbra::openBeneath(folder, relative, LinksBeneath::inside);
        return fd >= 0;
    });
    return fd;
}

FoundBeneath FileAddress::findIn(const std::vector<std::filesystem::path>& folders) const {
    auto found = FoundBeneath::nothing;
    eachPlace(path, folders, [&](int folder, std::string_view relative, bool) {
        found = relative.empty() ? FoundBeneath::folder : findBeneath(folder, relative, LinksBeneath::inside);
        return found != FoundBeneath::nothing;
    });
    return found;
}

bool FileAddress::liesIn(const std::vector<std::filesystem::path>& folders) const {
    if (findIn(folders) != FoundBeneath::nothing) return true;
    // A name that climbs nowhere and leads the system to nothing at all reads nothing.
    bool named = false;
    eachPlace(path, folders, [&](int, std::string_view relative, bool written) {
        named = !written || std::ranges::none_of(std::views::split(relative, '/'), [](auto piece) {
                    return std::string_view(piece.begin(), piece.end()) == "..";
                });
        return named;
    });
    struct stat info {};
    return named && ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace lumbra
