/*
 * Checks how a tool call is presented in a chat: the readable form of its name, the short summary
 * built from that name and one input value, and whether the call is hidden. Each test walks a
 * table of cases through a static function of ChatTool. The tables share no state, so a case can
 * be added anywhere in its list.
 */
#include <gtest/gtest.h>

#include "Chat/ChatTool.h"

namespace lumbra {
namespace {

// Counts copies of the piece, not bytes: 80 copies of an e with a combining accent are 80 visible
// characters in 240 bytes of UTF-8. That lets the summary cases tell a limit in characters from
// one in bytes.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
}

// The lumbra server is left out of the text, while other servers stand before a middle dot. The
// server part ends at its first underscore, so my_server__do_it gives "My · server do it". Without
// both a server and a tool the name stays unchanged.
TEST(ChatTool, ShownName) {
    struct Case {
        std::string name, shown;
    };
    for (const auto& c : std::vector<Case>{
             {"Write", "Write"},
             {"mcp__lumbra__browser_open", "Browser open"},
             {"mcp__docs__search_pages", "Docs · search pages"},
             {"mcp__only", "mcp__only"},
             {"mcp__", "mcp__"},
             {"mcp__my_server__do_it", "My · server do it"},
             {"mcp__ßeta__x", "SSeta · x"},                        // full upper-case mapping
             {"mcp__lumbra__e\u0301clair", "E\u0301clair"},         // a combining mark stays with its letter
             {"mcp__lumbra__👍🏽_up", "👍🏽 up"},                      // no case: unchanged
             {"mcp__lumbra__istanbul", "Istanbul"},                 // no Turkish dotted I, whatever the locale
         }) {
        EXPECT_EQ(ChatTool::shownName(c.name), c.shown) << c.name;
    }
}

// The value comes from the first known key that holds a string: a file_path of 3 is passed over
// for path, yet an empty description is taken and leaves a trailing space. Paths shrink to their
// last component, so /x/y/ gives y. Commands keep their first non-empty line, or stay whole if
// there is none.
TEST(ChatTool, Summary) {
    using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;
    struct Case {
        std::string name;
        JSONValue input;
        std::string summary;
    };
    // Sits exactly on the limit: 80 characters stay whole, 81 become 79 plus the ellipsis, 80
    // again. A flag made of two code points counts as one character.
    std::string line80 = repeat("a", 80);
    for (const auto& c : std::vector<Case>{
             {"Write", JSONValue::object(O{{"file_path", "/a/b/notes.md"}}), "Write notes.md"},
             {"Write", JSONValue::object(O{{"file_path", 3}, {"path", "/x/y/"}}), "Write y"},
             {"Read", JSONValue::object(O{{"path", "/"}}), "Read /"},
             {"Read", JSONValue::object(O{{"path", "///"}}), "Read /"},
             {"Read", JSONValue::object(O{{"path", "plain"}}), "Read plain"},
             {"NotebookEdit", JSONValue::object(O{{"notebook_path", "/n/a.ipynb"}, {"command", "x"}}), "NotebookEdit a.ipynb"},
             {"Bash", JSONValue::object(O{{"command", "\n\nthird\nfourth"}}), "Bash third"},
             {"Bash", JSONValue::object(O{{"command", "\n\n"}}), "Bash \n\n"},
             {"Bash", JSONValue::object(O{{"command", "a\r\nb"}}), "Bash a\r\nb"},  // CR LF is no line feed
             {"Task", JSONValue::object(O{{"description", ""}, {"prompt", "p"}}), "Task "},
             {"Task", JSONValue::object(O{{"description", false}, {"prompt", "p"}}), "Task p"},
             {"WebFetch", JSONValue::object(O{{"url", "https://x.org"}}), "WebFetch https://x.org"},
             {"mcp__lumbra__browser_open", JSONValue::object(O{{"url", "3000"}}), "Browser open 3000"},
             {"Bash", JSONValue::object(O{{"timeout", 5}}), "Bash"},
             {"Bash", JSONValue::object(O{}), "Bash"},
             {"Bash", JSONValue("ls"), "Bash"},
             {"Bash", JSONValue::object(O{{"command", line80}}), "Bash " + line80},
             {"Bash", JSONValue::object(O{{"command", line80 + "b"}}), "Bash " + repeat("a", 79) + "…"},
             {"Bash", JSONValue::object(O{{"command", repeat("👍🏽", 81)}}), "Bash " + repeat("👍🏽", 79) + "…"},
             {"Bash", JSONValue::object(O{{"command", repeat("e\u0301", 80)}}), "Bash " + repeat("e\u0301", 80)},
             {"Bash", JSONValue::object(O{{"command", repeat("e\u0301", 81)}}), "Bash " + repeat("e\u0301", 79) + "…"},
             {"Bash", JSONValue::object(O{{"command", repeat("🇫🇷", 90)}}), "Bash " + repeat("🇫🇷", 79) + "…"},
         }) {
        EXPECT_EQ(ChatTool::summary(c.name, c.input), c.summary) << c.name << " " << c.input.line();
    }
    // The member form has to use the object's own name and input and agree with the static one.
    ChatTool tool{"t", "Write", JSONValue::object(O{{"file_path", "/a/b.txt"}}), ChatTool::State::done, {}};
    EXPECT_EQ(tool.summary(), "Write b.txt");
}

TEST(ChatTool, HiddenCalls) {
    using O = std::initializer_list<std::pair<std::string_view, JSONValue>>;
    auto path = [](std::string p) { return JSONValue::object(O{{"file_path", std::move(p)}}); };
    struct Case {
        std::string name;
        JSONValue input;
        bool hidden;
    };
    for (const auto& c : std::vector<Case>{
             {"ToolSearch", nullptr, true},
             {"ExitPlanMode", nullptr, true},
             {"EnterPlanMode", nullptr, true},
             {"AskUserQuestion", nullptr, true},
             {"TodoWrite", nullptr, true},
             {"Write", path("/home/me/.claude/plans/p.md"), true},
             {"Edit", path("x/.claude/plans/"), true},
             {"Write", path("/home/me/.Claude/plans/p.md"), false},
             {"Write", path("/repo/plans/p.md"), false},
             {"Write", JSONValue::object(O{{"path", "/h/.claude/plans/p.md"}}), false},
             {"MultiEdit", path("/home/me/.claude/plans/p.md"), false},
             {"Bash", nullptr, false},
         }) {
        EXPECT_EQ(ChatTool::isInternal(c.name, c.input), c.hidden) << c.name << " " << c.input.line();
    }
}

}  // namespace
}  // namespace lumbra
