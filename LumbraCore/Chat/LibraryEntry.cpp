/*
 * Derives a library entry's id, display name, path and chat reference from its stored fields, and
 * carries the entry to JSON and back. The reference builds on the display name and the path.
 */
#include "Chat/LibraryEntry.h"

#include <glib.h>

#include "Chat/CanvasFiles.h"

namespace lumbra {

// The kind is part of the id, so a canvas and a plan of the same name in one project differ.
// Changes of title, date or boards leave the id alone.
std::string LibraryEntry::id() const { return project.id.string() + "/" + rawValue(kind) + "/" + name; }

std::string LibraryEntry::shownName() const {
    if (title) return *title;
    if (kind == Kind::plan) {
        // Only the last extension goes: "a.b.md" shows as "a.b". A name whose only dot comes
        // first, such as ".md", stays whole rather than becoming empty.
        auto dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) return name.substr(0, dot);
    }
    return name;
}

std::optional<CanvasBoard> LibraryEntry::newestBoard() const {
    const CanvasBoard* best = nullptr;
    for (const auto& board : boards) {
        // The date counts only between equal revisions: revisions 2, 3, 3 with dates 9, 5, 7 pick
        // the third board.
        if (!best || board.revision() > best->revision() ||
            (board.revision() == best->revision() && board.modified > best->modified))
            best = &board;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::string LibraryEntry::path() const {
    // GLib gives null for what isn't a valid file URL, and the text of `url` then stands in for
    // the path. The string it allocates is ours to free; g_free accepts null.
    gchar* file = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    std::string out = file ? file : url;
    g_free(file);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string LibraryEntry::reference() const {
    bool plan = kind == Kind::plan;
    // A plan goes by its title where it has one, a canvas by its folder name even if a title is
    // set.
    std::string shown = plan ? shownName() : name;
    std::string where = path();
    return std::string("<lumbra-library kind=\"") + rawValue(kind) + "\" name=\"" + escapeAttribute(shown) +
           "\" path=\"" + escapeAttribute(where) + "\">Use the " + rawValue(kind) + " \"" + shown +
           "\" from the project " + project.name + (plan ? ": " : ": its boards are the HTML files in ") + where +
           ".</lumbra-library>";
}

JSONValue Codec<LibraryEntry>::encode(const LibraryEntry& entry, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("kind", std::string(LibraryEntry::rawValue(entry.kind)))
        .set("project", entry.project)
        .set("name", entry.name)
        .set("url", entry.url)
        .set("modified", entry.modified)
        .set("boards", entry.boards)
        .set("title", entry.title)
        .take();
}

LibraryEntry Codec<LibraryEntry>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    auto kind = r.get<std::string>("kind");
    LibraryEntry entry;
    // An unknown kind must throw: otherwise the entry would keep its default and pass for a
    // canvas.
    if (kind == "canvas")
        entry.kind = LibraryEntry::Kind::canvas;
    else if (kind == "plan")
        entry.kind = LibraryEntry::Kind::plan;
    else
        throw DecodingError("Cannot initialize Kind from invalid String value " + kind + " (at \"kind\")");
    entry.project = r.get<Project>("project");
    entry.name = r.get<std::string>("name");
    entry.url = r.get<std::string>("url");
    entry.modified = r.get<Date>("modified");
    entry.boards = r.get<std::vector<CanvasBoard>>("boards");
    entry.title = r.get<std::optional<std::string>>("title");
    return entry;
}

}  // namespace lumbra
