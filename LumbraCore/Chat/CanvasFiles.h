#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Chat/CanvasBoard.h"
#include "Chat/ProjectFolder.h"

namespace lumbra {

// Canvases on disk: one folder of HTML boards per canvas in ".lumbra/canvas/", their
// listing and creation, the canvas URL scheme's mapping to files, and the design request.
struct CanvasFiles {
    static constexpr std::string_view scheme = "lumbra-canvas";
    static constexpr std::string_view indexURL = "lumbra-canvas://canvas/";
    static constexpr std::string_view boardsBase = "lumbra-canvas://canvas/b/";
    static constexpr std::int64_t defaultWidth = 1280;
    static constexpr std::int64_t defaultHeight = 800;

    struct Size {
        std::int64_t width = defaultWidth;
        std::int64_t height = defaultHeight;
        friend bool operator==(const Size&, const Size&) = default;
    };

    // What a canvas URL maps to: a file inside the allowed folder, or missing.
    struct Resource {
        std::optional<std::filesystem::path> file;
        static Resource missing() { return {}; }
        bool isMissing() const { return !file; }
        friend bool operator==(const Resource&, const Resource&) = default;
    };

    // A canvas name is one path component: not empty, ".", "..", nor holding "/" or NUL.
    static bool isValidName(std::string_view name);

    // The canvas names of the project, in file browser order; empty when unreadable.
    static std::vector<std::string> canvases(const ProjectFolder& project);
    // Prepares the project folder and makes a new canvas folder from the requested name
    // (trimmed, "/" turned into "-", "Canvas" when empty, " 2", " 3"… when taken).
    // Throws std::runtime_error; also for a name that is no single path component.
    static std::string create(std::string_view requested, const ProjectFolder& project);
    // The canvas's folder; throws std::invalid_argument for an invalid name.
    static std::filesystem::path folder(std::string_view name, const ProjectFolder& project);

    // Whether `name` can be a board's file in a canvas folder: one visible path component,
    // UTF-8, ending in ".html" or ".htm".
    static bool isBoardName(std::string_view name);
    // The boards of a canvas folder in file browser order; empty when unreadable.
    static std::vector<CanvasBoard> scan(const std::filesystem::path& canvasFolder);
    // The boards' files of a canvas folder in that order, none read; empty when unreadable.
    static std::vector<std::filesystem::path> boardFiles(const std::filesystem::path& canvasFolder);
    // One board: its size from the first 8192 bytes, its modification time.
    static CanvasBoard board(const std::filesystem::path& file);
    // The size the board's meta tag gives, 1280 × 800 without a usable one.
    static Size size(std::string_view head);
    static int nextRevision(const std::vector<CanvasBoard>& boards);
    // Whether a board of `now` is new or changed against `before`.
    static bool saved(const std::vector<CanvasBoard>& now, const std::vector<CanvasBoard>& before);

    // Maps a canvas URL: "/b/…" into the canvas folder, "/_shared/…" into the plug-ins'
    // "_shared" folder, anything else into their "canvas" folder ("index.html" for "/").
    static Resource resource(const std::optional<std::string>& url, const std::filesystem::path& canvasFolder,
                             const std::filesystem::path& pluginsFolder);
    // The percent-decoded path of a URL; absent for no URL, one that doesn't parse, or a
    // decoded NUL. ".." segments are kept for the caller to judge.
    static std::optional<std::string> decodedPath(const std::optional<std::string>& url);
    // `relative` under `base`, or missing when it would leave `base`, lexically or
    // through a symbolic link.
    static Resource resolve(std::string_view relative, const std::filesystem::path& base);
    static bool isBoard(const std::optional<std::string>& url);
    // A descriptor of a canvas folder. One in a project's ".lumbra/canvas" is walked from
    // the project without following a link at ".lumbra", "canvas" or its own name; any
    // other folder is opened as named. -1 when it can't be opened. The caller closes it.
    static int openFolder(const std::filesystem::path& canvasFolder);
    static std::string mimeType(const std::filesystem::path& file);

    // The request that asks the assistant to design on the canvas, in `revision`; without
    // one (the folder couldn't be listed) in the revision after the highest in the folder,
    // which the assistant finds, and the tag carries no revision.
    static std::string designPrompt(std::string_view name, std::string_view folder, std::optional<int> revision);
};

// Text for a double-quoted tag attribute: "&", quotation marks, "<" and ">" escaped.
std::string escapeAttribute(std::string_view text);

}  // namespace lumbra
