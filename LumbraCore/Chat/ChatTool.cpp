/*
 * Makes the short texts that describe a tool call, decides which calls are internal, and codes
 * calls as JSON. summary starts with shownName and adds a detail picked from the input: a file
 * name first, otherwise the first line of a descriptive text. Lengths and cuts are counted in
 * characters as characters::split gives them, not in bytes.
 */
#include "Chat/ChatTool.h"

#include <array>

#include "Support/Characters.h"

namespace lumbra {

namespace {

constexpr std::size_t longestLine = 80;
// One less than longestLine, which leaves room for the ellipsis: a cut line is again 80 characters
// long.
constexpr std::size_t cutLineTo = 79;

// The last path component, by characters: trailing "/" dropped, "/" itself kept.
std::string lastPathComponent(std::string_view path) {
    auto glyphs = characters::split(path);
    // For "/src/app//", end moves back to just after "app" and begin stops after the slash before
    // it, giving "app".
    std::size_t end = glyphs.size();
    while (end > 0 && glyphs[end - 1] == "/") --end;
    if (end == 0) return glyphs.empty() ? std::string() : std::string("/");
    std::size_t begin = end;
    while (begin > 0 && glyphs[begin - 1] != "/") --begin;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) out.append(glyphs[i]);
    return out;
}

// The first non-empty line, by characters (a CR LF pair is no line feed), cut to a
// bounded length; the whole text when every line is empty.
std::string firstLine(std::string_view text) {
    auto glyphs = characters::split(text);
    std::size_t begin = 0;
    std::size_t end = 0;
    // Runs one step past the last glyph so that a final line without a line feed is closed too.
    // For "\n\nls -l\nrest", begin moves to 2 and end becomes 7, giving "ls -l".
    for (std::size_t i = 0; i <= glyphs.size(); ++i) {
        if (i < glyphs.size() && glyphs[i] != "\n") continue;
        if (i > begin) {
            end = i;
            break;
        }
        begin = i + 1;
    }
    // A line that was found ends at 1 or later, so 0 can stand for none.
    if (end == 0) {  // no non-empty line
        begin = 0;
        end = glyphs.size();
    }
    // 80 characters stay whole; 81 become 79 and the ellipsis.
    bool cut = end - begin > longestLine;
    if (cut) end = begin + cutLineTo;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) out.append(glyphs[i]);
    if (cut) out.append("…");
    return out;
}

const std::string* stringMember(const JSONValue& input, std::string_view key) { return input[key].stringIf(); }

}  // namespace

std::string ChatTool::shownName(std::string_view name) {
    constexpr std::string_view mcpPrefix = "mcp__";
    if (!name.starts_with(mcpPrefix)) return std::string(name);
    // "mcp__files__read_text" splits into mcp, files, read and text, and becomes "Files · read
    // text". Doubled underscores leave empty pieces, which are dropped.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('_', start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) pieces.push_back(name.substr(start, end - start));
        // When no underscore is left, end is the name's size, so this steps past it and ends the
        // loop.
        start = end + 1;
    }
    // Without a server and at least one tool word, as in "mcp__files", the name is shown as it
    // came.
    if (pieces.size() < 3) return std::string(name);
    std::string text;
    if (pieces[1] != "lumbra") {
        text.append(pieces[1]);
        text.append(" · ");
    }
    for (std::size_t i = 2; i < pieces.size(); ++i) {
        if (i > 2) text.push_back(' ');
        text.append(pieces[i]);
    }
    return characters::capitalizedFirst(text);
}

std::string ChatTool::summary(std::string_view name, const JSONValue& input) {
    std::string title = shownName(name);
    auto* members = input.object();
    if (!members || members->empty()) return title;
    // The order of the keys is their priority, and a member that isn't a string is passed over.
    // Read with file_path "/src/main.cpp" gives "Read main.cpp", even if a description is there
    // too.
    for (std::string_view key : {"file_path", "notebook_path", "path"}) {
        if (auto* path = stringMember(input, key)) return title + " " + lastPathComponent(*path);
    }
    for (std::string_view key : {"description", "command", "pattern", "url", "query", "prompt"}) {
        if (auto* text = stringMember(input, key)) return title + " " + firstLine(*text);
    }
    return title;
}

bool ChatTool::isInternal(std::string_view name, const JSONValue& input) {
    // Compared with the raw name, not with shownName's result.
    static constexpr std::array<std::string_view, 5> hidden = {"ToolSearch", "ExitPlanMode", "EnterPlanMode",
                                                               "AskUserQuestion", "TodoWrite"};
    for (auto hiddenName : hidden)
        if (name == hiddenName) return true;
    if (name == "Write" || name == "Edit") {
        auto* path = stringMember(input, "file_path");
        // The folder may sit anywhere in the path; a call without a string file_path isn't
        // internal.
        return path && path->find("/.claude/plans/") != std::string::npos;
    }
    return false;
}

namespace {
// Same order as ChatTool::State, from running to failed.
constexpr std::array<std::string_view, 3> caseNames{"running", "done", "failed"};
}  // namespace

JSONValue Codec<ChatTool::State>::encode(ChatTool::State state, const CodingStyle&) {
    return encodeUnitCase(state, caseNames);
}

ChatTool::State Codec<ChatTool::State>::decode(const JSONValue& json, const CodingStyle& style) {
    return readUnitCase<ChatTool::State>(json, caseNames, style);
}

JSONValue Codec<ChatTool>::encode(const ChatTool& tool, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("id", tool.id)
        .set("name", tool.name)
        .set("input", tool.input)
        .set("state", tool.state)
        .set("result", tool.result)
        .take();
}

ChatTool Codec<ChatTool>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // In the order of ChatTool's fields; id and name are both strings, so a swap would go
    // unnoticed by the compiler.
    return {r.get<std::string>("id"), r.get<std::string>("name"), r.get<JSONValue>("input"),
            r.get<ChatTool::State>("state"), r.get<std::optional<std::string>>("result")};
}

}  // namespace lumbra
