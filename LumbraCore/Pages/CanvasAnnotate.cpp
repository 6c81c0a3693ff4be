/*
 * Reads the canvas page's loosely typed mark objects into typed marks, and writes such marks out
 * as a numbered block of feedback text. Reading tolerates odd sizes, inks and texts, but drops a
 * mark that lacks an id, a file or a known kind. The prompt goes board by board and takes its
 * pictures and source lines from maps the caller passes in. The line search is separate from it:
 * it looks for an element's attributes, classes and text in a board's HTML and gives the kind of
 * number the prompt's line map holds.
 */
#include "Pages/CanvasAnnotate.h"

#include <ranges>
#include <set>

#include "Pages/PageMembers.h"
#include "Support/Characters.h"

namespace lumbra {

namespace {

namespace members = pagemembers;

// Any number truncated toward zero, and a boolean as 1 or 0, as the page's script may
// write either.
std::int64_t whole(const JSONValue& object, std::string_view key) {
    const JSONValue& value = object[key];
    if (auto flag = value.boolean()) return *flag ? 1 : 0;
    // A number that integer() refuses, such as one outside 64 bits, becomes 0 instead of costing
    // the whole mark.
    return value.integer().value_or(0);
}

// Without a text tag there is no element, but the mark is still kept: the prompt then places it by
// its coordinates. The tag also stands in for a missing selector.
std::optional<CanvasAnnotate::Element> readElement(const JSONValue& value) {
    const std::string* tag = value["tag"].stringIf();
    if (!value.object() || !tag) return std::nullopt;
    return CanvasAnnotate::Element{*tag,
                                   members::text(value, "selector", *tag),
                                   whole(value, "width"),
                                   whole(value, "height"),
                                   members::text(value, "text"),
                                   members::texts(value, "attributes"),
                                   members::text(value, "classes")};
}

// An unknown kind has no fallback, because the prompt handles each kind differently; the mark is
// dropped instead.
std::optional<CanvasAnnotate::Mark::Kind> readKind(std::string_view raw) {
    using Kind = CanvasAnnotate::Mark::Kind;
    if (raw == "ink") return Kind::ink;
    if (raw == "note") return Kind::note;
    if (raw == "comment") return Kind::comment;
    return std::nullopt;
}

// Unlike a kind, an unknown or missing colour does not cost the mark: it falls back to red, the
// same default Mark has.
CanvasAnnotate::Ink ink(std::string_view raw) {
    for (CanvasAnnotate::Ink ink : CanvasAnnotate::allInks) {
        if (CanvasAnnotate::rawValue(ink) == raw) return ink;
    }
    return CanvasAnnotate::Ink::red;
}

// Quotes become apostrophes and line feeds spaces, so the text stays one quoted line.
std::string cleaned(std::string_view text) {
    std::string result(text);
    for (char& character : result) {
        if (character == '"') character = '\'';
        else if (character == '\n') character = ' ';
    }
    return result;
}

// Line numbers start at 1, so a match at index 0 gives 1; no match gives nullopt rather than 0.
std::optional<std::int64_t> firstLine(const std::vector<std::string_view>& lines, auto&& matches) {
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (matches(lines[index])) return static_cast<std::int64_t>(index + 1);
    }
    return std::nullopt;
}

}  // namespace

std::string_view CanvasAnnotate::rawValue(Tool tool) {
    switch (tool) {
        case Tool::hand: return "hand";
        case Tool::pen: return "pen";
        case Tool::note: return "note";
        case Tool::comment: return "comment";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch,
    // compilers can still warn when a new tool is not handled.
    return "hand";
}

std::string_view CanvasAnnotate::title(Tool tool) {
    switch (tool) {
        case Tool::hand: return "Hand";
        case Tool::pen: return "Pen";
        case Tool::note: return "Note";
        case Tool::comment: return "Comment";
    }
    return "Hand";
}

// The keys come out as H, P, N and C. They stay distinct only while no two titles share a first
// letter. The view stays valid because the titles are string literals.
std::string_view CanvasAnnotate::key(Tool tool) { return title(tool).substr(0, 1); }

// Both "select" and "hand" give the hand, since the loop also accepts each tool's own raw value.
std::optional<CanvasAnnotate::Tool> CanvasAnnotate::tool(std::string_view wire) {
    if (wire == "select") return Tool::hand;
    for (Tool tool : allTools) {
        if (rawValue(tool) == wire) return tool;
    }
    return std::nullopt;
}

std::string_view CanvasAnnotate::rawValue(Ink ink) {
    switch (ink) {
        case Ink::red: return "red";
        case Ink::yellow: return "yellow";
        case Ink::blue: return "blue";
        case Ink::green: return "green";
    }
    return "red";
}

std::string CanvasAnnotate::title(Ink ink) { return characters::capitalizedFirst(rawValue(ink)); }

std::optional<CanvasAnnotate::Mark> CanvasAnnotate::Mark::from(const JSONValue& object) {
    const std::string* id = object["id"].stringIf();
    const std::string* file = object["file"].stringIf();
    const std::string* kindText = object["kind"].stringIf();
    if (!id || !file || !kindText) return std::nullopt;
    auto markKind = readKind(*kindText);
    if (!markKind) return std::nullopt;
    return Mark{*id,
                *markKind,
                *file,
                members::text(object, "board", *file),
                ink(members::text(object, "color")),
                members::text(object, "text"),
                whole(object, "n"),
                whole(object, "x"),
                whole(object, "y"),
                readElement(object["element"])};
}

std::vector<CanvasAnnotate::Mark> CanvasAnnotate::marks(const JSONValue* value) {
    const JSONValue::Array* list = value ? value->array() : nullptr;
    if (!list) return {};
    // One entry that is not an object empties the whole list, whereas an object that makes no
    // valid mark is only skipped below. A good mark beside the number 5 gives nothing; a good mark
    // beside an object without an id gives that one mark.
    for (const JSONValue& entry : *list) {
        if (!entry.object()) return {};
    }
    std::vector<Mark> result;
    for (const JSONValue& entry : *list) {
        if (auto mark = Mark::from(entry)) result.push_back(std::move(*mark));
    }
    return result;
}

std::vector<CanvasAnnotate::Board> CanvasAnnotate::boards(const std::vector<Mark>& marks) {
    // Holds views into the marks' own file strings, which outlive this local set, so no names are
    // copied for the check.
    std::set<std::string_view> seen;
    std::vector<Board> result;
    for (const Mark& mark : marks) {
        if (seen.insert(mark.file).second) result.push_back({mark.file, mark.board});
    }
    return result;
}

std::string CanvasAnnotate::prompt(const std::vector<Mark>& marks, std::string_view folder,
                                   const std::map<std::string, std::string, std::less<>>& images,
                                   const std::map<std::string, std::int64_t, std::less<>>& lines) {
    std::vector<std::string> out;
    // Counts marks, not the numbered items below: three red strokes on one board count as 3 here
    // but make a single item.
    out.push_back("<canvas-annotations count=\"" + std::to_string(marks.size()) + "\">");
    out.push_back("My feedback on the canvas boards in " + std::string(folder) + ".");
    const std::vector<Board> marked = boards(marks);
    // Keeps the heading to one line before the first picture, and leaves it out when no marked
    // board has one.
    bool pictured = false;
    for (const Board& board : marked) {
        auto image = images.find(board.file);
        if (image == images.end()) continue;
        if (!pictured) out.push_back("Each picture shows a board with my marks drawn on it:");
        pictured = true;
        out.push_back("- " + board.board + ": " + image->second);
    }
    // Shared by all boards and kinds, so the numbering runs on through the block instead of
    // restarting at each board.
    int counter = 0;
    auto item = [&](std::string text) { out.push_back(std::to_string(++counter) + ". " + text); };
    for (const Board& board : marked) {
        const bool hasPicture = images.contains(board.file);
        // Strokes are pooled by colour within a board, in the order of allInks rather than of
        // drawing. Two blue strokes and one red give "1 pen stroke in red", then "2 pen strokes in
        // blue".
        for (Ink color : allInks) {
            std::size_t strokes = 0;
            for (const Mark& mark : marks) {
                if (mark.file == board.file && mark.kind == Mark::Kind::ink && mark.color == color) ++strokes;
            }
            if (strokes == 0) continue;
            item("ink on " + board.board + ": " +
                 (strokes == 1 ? std::string("1 pen stroke") : std::to_string(strokes) + " pen strokes") + " in " +
                 std::string(rawValue(color)) + "." + (hasPicture ? " Read them from its picture." : ""));
        }
        for (const Mark& mark : marks) {
            if (mark.file != board.file || mark.kind != Mark::Kind::note) continue;
            item("note on " + board.board + " at (" + std::to_string(mark.x) + ", " + std::to_string(mark.y) +
                 "): \"" + cleaned(mark.text) + "\"");
        }
        for (const Mark& mark : marks) {
            if (mark.file != board.file || mark.kind != Mark::Kind::comment) continue;
            std::string place;
            if (!mark.element) {
                place = "(" + std::to_string(mark.x) + ", " + std::to_string(mark.y) + ")";
            } else {
                place = cleaned(mark.element->selector);
                // The cut to 60 characters comes before the cleaning, which swaps single
                // characters and so doesn't change the length.
                if (!mark.element->text.empty())
                    place += " \"" + cleaned(characters::prefix(mark.element->text, 60)) + "\"";
                place += " (" + mark.file;
                if (auto line = lines.find(mark.id); line != lines.end()) place += ", line " + std::to_string(line->second);
                place += ")";
            }
            // The comment's own number is written beside the item number, so a line can begin "4.
            // comment 2 on".
            item("comment " + std::to_string(mark.number) + " on " + board.board + ", " + place + ": \"" +
                 cleaned(mark.text) + "\"");
        }
    }
    out.push_back("Act on these in the boards.");
    // Board names, selectors and texts come from the page: none may end the block.
    for (auto& line : out | std::views::drop(1)) line = blockLine(line);
    // Added after the loop above, which also skips the opening line, so the block's own two tags
    // don't pass through blockLine.
    out.push_back("</canvas-annotations>");
    return joined(out, "\n");
}

std::optional<std::int64_t> CanvasAnnotate::line(const Element& element, std::string_view html) {
    std::vector<std::string_view> lines;
    // Splits into views of `html` without copying. Text that ends in a line feed gives a last
    // empty line, and empty text gives one empty line, so the list is never empty.
    for (std::size_t start = 0;;) {
        std::size_t end = html.find('\n', start);
        lines.push_back(html.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto containing = [&](std::string_view text) {
        return firstLine(lines, [&](std::string_view line) { return line.find(text) != std::string_view::npos; });
    };
    for (const std::string& attribute : element.attributes) {
        if (!attribute.starts_with("id=") && !attribute.starts_with("data-testid=")) continue;
        if (auto found = containing(attribute)) return found;
    }
    // The class list must appear exactly as recorded, in double quotes. A line that also holds the
    // opening of the tag wins over an earlier line with the classes alone.
    if (!element.classes.empty()) {
        const std::string classes = "class=\"" + element.classes + "\"";
        const std::string open = "<" + element.tag;
        auto withTag = firstLine(lines, [&](std::string_view line) {
            return line.find(classes) != std::string_view::npos && line.find(open) != std::string_view::npos;
        });
        if (withTag) return withTag;
        if (auto found = containing(classes)) return found;
    }
    // Texts under three characters are not searched for, as they would match almost anywhere. Only
    // the first 40 characters must be found, and on a single line.
    if (std::string_view words = characters::prefix(element.text, 40); characters::count(words) >= 3) {
        if (auto found = containing(words)) return found;
    }
    for (const std::string& attribute : element.attributes) {
        if (attribute.empty()) continue;
        if (auto found = containing(attribute)) return found;
    }
    return std::nullopt;
}

}  // namespace lumbra
