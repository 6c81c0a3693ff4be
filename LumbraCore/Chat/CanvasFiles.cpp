/*
 * Keeps a project's canvases as folders of HTML boards, and turns page addresses into files and
 * media types. scan lists the board files of a folder and reads each one's time and size, the size
 * from a meta tag near the start of the file. resource decodes an address, picks the folder by its
 * prefix and leaves it to resolve to refuse a target outside that folder. No listing is kept
 * between calls, so a caller that wants to notice changes passes an earlier scan to saved.
 */
#include "Chat/CanvasFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <gio/gio.h>
#include <glib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/Characters.h"
#include "Support/Paths.h"

namespace lumbra {

namespace {

// The bytes of a board searched for its size. A board tag that ends beyond them isn't found, and
// the board gets the default size.
constexpr std::size_t headLimit = 8192;

// The patterns are constants of this program, so one that doesn't compile is a logic error and
// throws. The caller owns the result; size keeps its two in statics.
GRegex* compile(const char* pattern, GRegexCompileFlags flags) {
    GError* error = nullptr;
    GRegex* regex = g_regex_new(pattern, static_cast<GRegexCompileFlags>(flags | G_REGEX_OPTIMIZE),
                                static_cast<GRegexMatchFlags>(0), &error);
    if (!regex) {
        // Copied before the error that owns the text is freed.
        std::string message = error ? error->message : pattern;
        if (error) g_error_free(error);
        throw std::logic_error(message);
    }
    return regex;
}

// The first match of `regex` in `text`, with its captures.
std::optional<std::vector<std::string>> firstMatch(GRegex* regex, const std::string& text) {
    GMatchInfo* match = nullptr;
    std::optional<std::vector<std::string>> out;
    if (g_regex_match_full(regex, text.data(), static_cast<gssize>(text.size()), 0, static_cast<GRegexMatchFlags>(0),
                           &match, nullptr)) {
        out.emplace();
        // Entry 0 is the whole match and the captures follow from 1. A group at the end that took
        // no part isn't counted, so callers check the size before they index.
        for (int i = 0, count = g_match_info_get_match_count(match); i < count; ++i) {
            gchar* part = g_match_info_fetch(match, i);
            out->push_back(part ? part : "");
            g_free(part);
        }
    }
    g_match_info_free(match);
    return out;
}

std::string lowerExtension(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    // Lowers ASCII letters only, whatever the locale, so ".HTML" and ".html" compare equal and
    // other bytes stay as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(static_cast<gchar>(c))); });
    return extension;
}

bool isBoardFile(const std::filesystem::path& path) {
    auto extension = lowerExtension(path);
    return extension == ".html" || extension == ".htm";
}

}  // namespace

// Works in one pass over the input, so the "&" of an entity it has just written isn't escaped
// again. A single quote stays as it is, so the result belongs between double quotes.
std::string escapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// A name that passes is exactly one path component, so joined to the canvases folder it names a
// direct entry of that folder.
bool CanvasFiles::isValidName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::vector<std::string> CanvasFiles::canvases(const ProjectFolder& project) {
    std::vector<std::string> names;
    // A linked ".lumbra" or ".lumbra/canvas" holds no canvases of this project.
    std::error_code error;
    if (project.rootIsLink() || std::filesystem::is_symlink(project.canvases(), error)) return names;
    // A missing folder sets the error, so the loop doesn't start and the project simply has no
    // canvases. An error halfway ends the loop with the names found so far.
    std::filesystem::directory_iterator it(project.canvases(), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        auto name = it->path().filename().string();
        // Kept apart from the loop's error, so an entry whose kind can't be read is skipped
        // instead of ending the listing.
        std::error_code kindError;
        // A link is not a canvas folder, even when it points at one; a name that is not
        // UTF-8 can't be named in a message or a chat.
        if (name.starts_with('.') || !characters::isUTF8(name) || !it->is_directory(kindError) ||
            it->is_symlink(kindError))
            continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), characters::finderLess);
    return names;
}

// Makes a new canvas folder and returns the name it really got, which may differ from the
// requested one: " a/b " becomes "a-b", and a blank request becomes "Canvas".
std::string CanvasFiles::create(std::string_view requested, const ProjectFolder& project) {
    project.prepare();
    auto taken = canvases(project);
    std::string base(characters::trimWhitespace(requested));
    std::replace(base.begin(), base.end(), '/', '-');
    if (base.empty()) base = "Canvas";
    // With slashes replaced and the empty name filled in, this still refuses ".", ".." and a name
    // with a NUL.
    if (!isValidName(base)) throw std::runtime_error("\"" + base + "\" can't be the name of a canvas.");
    std::string name = base;
    // A link of that name isn't listed as a canvas, but it isn't free either.
    auto isTaken = [&](const std::string& candidate) {
        return std::find(taken.begin(), taken.end(), candidate) != taken.end() ||
               std::filesystem::is_symlink(project.canvases() / candidate);
    };
    // Counts from 2 until a name is free: with "Hero" and "Hero 2" taken, the result is "Hero 3".
    for (int n = 2; isTaken(name); ++n) name = base + " " + std::to_string(n);
    // The descriptor only shows that the folder could be made and opened; it is closed at once.
    int made = project.openFolder("canvas/" + name, true);
    if (made < 0) throw std::runtime_error("Could not create the canvas " + name + ": " + std::strerror(errno));
    ::close(made);
    return name;
}

std::filesystem::path CanvasFiles::folder(std::string_view name, const ProjectFolder& project) {
    if (!isValidName(name)) throw std::invalid_argument("\"" + std::string(name) + "\" is no canvas name.");
    // The empty last part makes the path end in a slash, which openFolder strips again before it
    // takes the path apart.
    return project.canvases() / std::string(name) / "";
}

// Stricter than isValidName: a hidden file is no board, so ".html" alone is refused, and a name
// that isn't UTF-8 is refused too.
bool CanvasFiles::isBoardName(std::string_view name) {
    return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && characters::isUTF8(name) &&
           isBoardFile(std::filesystem::path(name));
}

// Keeps the order of boardFiles. Each board costs a stat and a read of its head.
std::vector<CanvasBoard> CanvasFiles::scan(const std::filesystem::path& canvasFolder) {
    std::vector<CanvasBoard> boards;
    for (const auto& file : boardFiles(canvasFolder)) boards.push_back(board(file));
    return boards;
}

std::vector<std::filesystem::path> CanvasFiles::boardFiles(const std::filesystem::path& canvasFolder) {
    std::vector<std::filesystem::path> files;
    // A folder reached through a link lists nothing.
    int folder = openFolder(canvasFolder);
    // Ends here for a missing folder as well. The descriptor serves only as a test; the listing
    // below goes by path.
    if (folder < 0) return {};
    ::close(folder);
    std::error_code error;
    std::filesystem::directory_iterator it(canvasFolder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // Goes by the name alone, without asking what kind of entry it is.
        if (isBoardName(it->path().filename().string())) files.push_back(it->path());
    }
    // A directory is read in no particular order, so the files are sorted by name to give a steady
    // list.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return characters::finderLess(a.filename().string(), b.filename().string());
    });
    return files;
}

CanvasBoard CanvasFiles::board(const std::filesystem::path& file) {
    CanvasBoard out;
    out.file = file.filename().string();
    struct stat info {};
    // If this fails, the time stays 0, which stands for unknown.
    if (::stat(file.c_str(), &info) == 0)
        out.modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    // Only a regular file's head: a board that is a FIFO or a link to a device is read as empty.
    std::string head = readFileHead(file, headLimit).value_or("");
    // The cut at the limit can split a character of several bytes, and the patterns match only
    // valid UTF-8, so broken bytes are replaced first.
    gchar* valid = g_utf8_make_valid(head.data(), static_cast<gssize>(head.size()));
    auto measured = size(valid);
    g_free(valid);
    out.width = measured.width;
    out.height = measured.height;
    return out;
}

// Works in two steps, first the whole meta tag and then the content attribute within it, so the
// order of the two attributes doesn't matter. A tag with name="board" and content="1440x900" gives
// 1440 by 900. Anything missing or unreadable gives the default size.
CanvasFiles::Size CanvasFiles::size(std::string_view head) {
    static GRegex* tag = compile("<meta[^>]*name=[\"']board[\"'][^>]*>", G_REGEX_CASELESS);
    static GRegex* content = compile("content=[\"']\\s*(\\d{2,5})\\s*[x\u00D7]\\s*(\\d{2,5})\\s*[\"']",
                                     static_cast<GRegexCompileFlags>(0));
    auto found = firstMatch(tag, std::string(head));
    if (!found) return {};
    auto numbers = firstMatch(content, found->front());
    if (!numbers || numbers->size() < 3) return {};
    // \d also matches digits of other scripts, which don't read as a number here.
    auto read = [](const std::string& digits) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        auto [next, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || next != digits.data() + digits.size()) return std::nullopt;
        // The pattern admits up to five digits, so 99999 can arrive here and becomes 8000.
        return std::min<std::int64_t>(value, 8000);
    };
    auto width = read((*numbers)[1]), height = read((*numbers)[2]);
    // One number alone is no size: if either can't be read, both fall back to the default.
    if (!width || !height) return {};
    return {*width, *height};
}

// Boards without a revision count as 0, so an empty canvas starts at 1. Gaps aren't filled: R1 and
// R3 give 4.
int CanvasFiles::nextRevision(const std::vector<CanvasBoard>& boards) {
    int highest = 0;
    for (const auto& board : boards) highest = std::max(highest, board.revision());
    return highest + 1;
}

// Tells whether a board is new or has another time than before. A board that has only disappeared
// doesn't count.
bool CanvasFiles::saved(const std::vector<CanvasBoard>& now, const std::vector<CanvasBoard>& before) {
    std::unordered_map<std::string, double> seen;
    seen.reserve(before.size());
    for (const auto& board : before) seen.emplace(board.file, board.modified);
    return std::any_of(now.begin(), now.end(), [&](const CanvasBoard& board) {
        auto found = seen.find(board.file);
        // Compares for any difference, not for a later time, so a file put back with an older time
        // counts as saved too.
        return found == seen.end() || found->second != board.modified;
    });
}

// Gives the path of an address with its escapes decoded once, or nothing when there is no address
// or it can't be split or decoded.
std::optional<std::string> CanvasFiles::decodedPath(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    // Split without parsing: parsing would drop ".." segments before they can be judged.
    gchar* encoded = nullptr;
    if (!g_uri_split(url->c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr, nullptr, nullptr, nullptr, &encoded, nullptr,
                     nullptr, nullptr))
        return std::nullopt;
    // Gives null for a malformed escape or an encoded NUL.
    gchar* decoded = g_uri_unescape_string(encoded, nullptr);
    g_free(encoded);
    if (!decoded) return std::nullopt;
    std::string out = decoded;
    g_free(decoded);
    return out;
}

// Maps "/b/Hero.html" to the canvas folder, "/_shared/x.css" to the shared plugin folder, and the
// rest to the canvas page's own folder, where "/" means index.html. The prefixes are tested on the
// decoded path, so an escaped letter in them makes no difference.
CanvasFiles::Resource CanvasFiles::resource(const std::optional<std::string>& url,
                                            const std::filesystem::path& canvasFolder,
                                            const std::filesystem::path& pluginsFolder) {
    auto path = decodedPath(url);
    if (!path) return Resource::missing();
    // Drops the three bytes of "/b/"; the next line drops the nine of "/_shared/".
    if (path->starts_with("/b/")) return resolve(std::string_view(*path).substr(3), canvasFolder);
    if (path->starts_with("/_shared/")) return resolve(std::string_view(*path).substr(9), pluginsFolder / "_shared");
    if (path->empty() || *path == "/") return resolve("index.html", pluginsFolder / "canvas");
    return resolve(std::string_view(*path).substr(1), pluginsFolder / "canvas");
}

CanvasFiles::Resource CanvasFiles::resolve(std::string_view relative, const std::filesystem::path& base) {
    if (relative.empty() || relative.find('\0') != std::string_view::npos) return Resource::missing();
    std::string folder = standardizedPath(base.string());
    // Without the slash at the end, the prefix test below would take "/p/canvas-old/x" as lying
    // inside "/p/canvas".
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::string target = standardizedPath(folder + std::string(relative));
    if (!target.starts_with(folder)) return Resource::missing();
    // The lexical test can't see links: a link inside the folder may point anywhere.
    std::string realFolder = canonicalPath(folder);
    // Both sides are made canonical, since the folder itself may be reached through a link and
    // would then never match the target's real path.
    std::string realTarget = canonicalPath(target);
    if (!isInside(realTarget, realFolder)) return Resource::missing();
    // Hands back the path as it was asked for, not the canonical one, so it keeps the requested
    // name and extension even when that name is a link.
    return {std::filesystem::path(target)};
}

// Judges the address alone, without looking for the file: "/b/Hero.HTM" is a board, while the same
// name without "/b/" isn't.
bool CanvasFiles::isBoard(const std::optional<std::string>& url) {
    auto path = decodedPath(url);
    return path && path->starts_with("/b/") && isBoardFile(*path);
}

// Returns a descriptor the caller must close, or a negative number when the folder can't be
// opened.
int CanvasFiles::openFolder(const std::filesystem::path& canvasFolder) {
    auto folder = std::filesystem::path(standardizedPath(canvasFolder.string())).lexically_normal();
    // A path that ends in a slash has an empty file name; its parent is the same folder without
    // the slash, so the canvas name can be read from it.
    if (!folder.has_filename()) folder = folder.parent_path();
    auto canvas = folder.parent_path();
    // A folder laid out as "/p/.lumbra/canvas/Hero" is opened through its project, here "/p" with
    // "canvas/Hero". A folder elsewhere is opened directly by its path.
    if (canvas.filename() == "canvas" && canvas.parent_path().filename() == ".lumbra")
        return ProjectFolder(canvas.parent_path().parent_path()).openFolder("canvas/" + folder.filename().string(), false);
    return ::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
}

namespace {

// The web's own types, by lowercase extension. The system's table, asked for the rest,
// lacks some (".wasm" there is no type, and WebAssembly refuses a module of no type) or
// names others as no browser expects.
using WebType = std::pair<std::string_view, std::string_view>;
// Keys are lowercase and carry no dot, because mimeType looks them up in that form; an entry
// written otherwise would never be found. The search is linear, so the order is free.
constexpr WebType webTypes[] = {
    {"html", "text/html"},         {"htm", "text/html"},
    {"xhtml", "application/xhtml+xml"},
    {"css", "text/css"},           {"js", "text/javascript"},
    {"mjs", "text/javascript"},    {"cjs", "text/javascript"},
    {"json", "application/json"},  {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},  {"xml", "application/xml"},
    {"txt", "text/plain"},         {"csv", "text/csv"},
    {"vtt", "text/vtt"},           {"pdf", "application/pdf"},
    {"svg", "image/svg+xml"},      {"png", "image/png"},
    {"apng", "image/apng"},        {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
    {"webp", "image/webp"},        {"avif", "image/avif"},
    {"bmp", "image/bmp"},          {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},         {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},           {"otf", "font/otf"},
    {"mp4", "video/mp4"},          {"webm", "video/webm"},
    {"ogv", "video/ogg"},          {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},          {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},          {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},         {"wav", "audio/wav"},
    {"flac", "audio/flac"},
};

// The media type the system's table gives the extension `extension` (with its dot).
std::optional<std::string> systemType(const std::string& extension) {
    // The guess needs a file name, so the extension gets a made-up one. No data is passed and no
    // file is opened.
    std::string probe = "file" + extension;
    std::unique_ptr<gchar, decltype(&g_free)> type(g_content_type_guess(probe.c_str(), nullptr, 0, nullptr), &g_free);
    if (!type) return std::nullopt;
    // A type the system derives from HTML counts as plain HTML.
    if (g_content_type_is_a(type.get(), "text/html")) return "text/html";
    std::unique_ptr<gchar, decltype(&g_free)> media(g_content_type_get_mime_type(type.get()), &g_free);
    if (!media) return std::nullopt;
    return media.get();
}

}  // namespace

std::string CanvasFiles::mimeType(const std::filesystem::path& file) {
    constexpr const char* unknown = "application/octet-stream";
    auto extension = file.extension().string();
    // The extension includes its dot, so this catches both a name without one and a name that ends
    // in a dot.
    if (extension.size() < 2) return unknown;
    // Only the extension decides, as in a type registry keyed by extension: the app's own
    // table of the web's types first, then the system's.
    std::unique_ptr<gchar, decltype(&g_free)> lower(g_ascii_strdown(extension.c_str() + 1, -1), &g_free);
    auto known = std::ranges::find(webTypes, std::string_view(lower.get()), &WebType::first);
    // The table is searched without the dot and in lowercase, but the system is asked with the
    // extension as written.
    auto type = known != std::end(webTypes) ? std::optional<std::string>(known->second) : systemType(extension);
    if (!type) return unknown;
    // Text is declared as UTF-8, so ".html" gives "text/html; charset=utf-8". Types such as
    // "image/svg+xml" stay as they are.
    if (type->starts_with("text/") || *type == "application/json") *type += "; charset=utf-8";
    return *type;
}

// Builds the text that asks for boards on a canvas. With a known revision the attribute and the
// file names carry its number; without one the attribute is left out and the names use the letter
// N, which the text then explains.
std::string CanvasFiles::designPrompt(std::string_view name, std::string_view folder, std::optional<int> revision) {
    std::string out = "<lumbra-canvas name=\"" + escapeAttribute(name) + "\" folder=\"" + escapeAttribute(folder) + "\"";
    std::string r = revision ? std::to_string(*revision) : "N";
    out += revision ? " revision=\"" + r + "\">\n" : ">\n";
    out += "Design this on the canvas \"" + std::string(name) + "\": write each idea as a board in " +
           std::string(folder) + "/, revision R" + r;
    if (!revision) out += ", where N is one past the highest revision among the boards there, or 1 when there are none";
    out += " (\"R" + r + "A \u00B7 <idea>.html\", \"R" + r +
           "B \u00B7 <idea>.html\"\u2026). Leave earlier revisions as they are.\n</lumbra-canvas>";
    return out;
}

}  // namespace lumbra
