#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Chat/CanvasBoard.h"
#include "Chat/Project.h"

namespace lumbra {

// One canvas or plan found in a project's support folder.
struct LibraryEntry {
    enum class Kind { canvas, plan };

    Kind kind = Kind::canvas;
    Project project;
    std::string name;  // a canvas's folder name; a plan's file name with ".md"
    std::string url;   // file URL; a canvas folder's ends with "/"
    Date modified;
    std::vector<CanvasBoard> boards;   // a canvas's boards in scan order; empty for a plan
    std::optional<std::string> title;  // a plan's heading title

    static const char* rawValue(Kind kind) { return kind == Kind::canvas ? "canvas" : "plan"; }

    // "<PROJECT-UUID>/<kind>/<name>"
    std::string id() const;
    std::string shownName() const;
    // The highest revision, then the later modified, then the first in `boards`.
    std::optional<CanvasBoard> newestBoard() const;
    // The one-line context block that attaches the entry to a chat message.
    std::string reference() const;
    // The file-system path of `url`, without a trailing "/".
    std::string path() const;

    friend bool operator==(const LibraryEntry&, const LibraryEntry&) = default;
};

template <>
struct Codec<LibraryEntry> {
    static JSONValue encode(const LibraryEntry& entry, const CodingStyle& style);
    static LibraryEntry decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
