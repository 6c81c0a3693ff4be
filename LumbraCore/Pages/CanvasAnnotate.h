#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/JSONValue.h"

namespace lumbra {

// The person's marks on canvas boards: the annotate toolbar's tools and inks, the marks
// the canvas page reports, and the annotations text that sends them to a chat.
struct CanvasAnnotate {
    enum class Tool { hand, pen, note, comment };
    static constexpr std::array<Tool, 4> allTools{Tool::hand, Tool::pen, Tool::note, Tool::comment};
    static std::string_view rawValue(Tool tool);
    static std::string_view title(Tool tool);
    static std::string_view key(Tool tool);  // the one-letter keyboard key
    // A tool that acts once when chosen rather than staying selected.
    static bool isAction(Tool tool) { return tool == Tool::note; }
    // The page's name of a tool: "select" is the hand; absent for names of no tool.
    static std::optional<Tool> tool(std::string_view wire);

    enum class Ink { red, yellow, blue, green };
    static constexpr std::array<Ink, 4> allInks{Ink::red, Ink::yellow, Ink::blue, Ink::green};
    static std::string_view rawValue(Ink ink);
    static std::string title(Ink ink);

    // The page element under a mark.
    struct Element {
        std::string tag;
        std::string selector;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::string text;
        std::vector<std::string> attributes;  // name=value as written in the HTML
        std::string classes;
        friend bool operator==(const Element&, const Element&) = default;
    };

    struct Mark {
        enum class Kind { ink, note, comment };

        std::string id;
        Kind kind = Kind::ink;
        std::string file;   // the board's file name
        std::string board;  // the board's shown name
        Ink color = Ink::red;
        std::string text;
        std::int64_t number = 0;  // a comment's number
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::optional<Element> element;

        // Absent when the object lacks a text id, file or a known kind.
        static std::optional<Mark> from(const JSONValue& object);
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    struct Board {
        std::string file;
        std::string board;
        friend bool operator==(const Board&, const Board&) = default;
    };

    // The page's "marks" list; empty unless it is a list of objects.
    static std::vector<Mark> marks(const JSONValue* value);
    // Each marked board once, in the order of its first mark, named by that mark.
    static std::vector<Board> boards(const std::vector<Mark>& marks);
    // The annotations text. `images` maps a board file to the picture of it with the
    // marks drawn on; `lines` maps a mark id to the line of its element in the board.
    static std::string prompt(const std::vector<Mark>& marks, std::string_view folder,
                              const std::map<std::string, std::string, std::less<>>& images,
                              const std::map<std::string, std::int64_t, std::less<>>& lines);
    // The 1-based line of `html` that holds the element, found by its id, classes,
    // text or other attributes, in that order of trust.
    static std::optional<std::int64_t> line(const Element& element, std::string_view html);
};

}  // namespace lumbra
