#pragma once

// Escaped UTF-16 surrogates as JavaScript's JSON writer (Claude Code's, a page's) puts
// them, a lone one where a string was cut inside an emoji, for every reader of outside
// JSON: each must read a lone one as U+FFFD and keep the rest of its line.

#include <string>
#include <vector>

namespace lumbra::test {

struct SurrogateCase {
    const char* what;
    // The strings as they stand between the quotes of a JSON string, escapes and all;
    // one message or member each.
    std::vector<std::string> escaped;
    // What each reads as.
    std::vector<std::string> read;
};

inline const std::vector<SurrogateCase>& surrogateCases() {
    static const std::vector<SurrogateCase> cases = {
        {"lone high", {R"(a\ud800b)"}, {"a\uFFFDb"}},
        {"lone low", {R"(a\udc00b)"}, {"a\uFFFDb"}},
        {"reversed pair", {R"(a\udc00\ud83db)"}, {"a\uFFFD\uFFFDb"}},
        {"pair split across two strings", {R"(a\ud83d)", R"(\ude00b)"}, {"a\uFFFD", "\uFFFDb"}},
        {"valid pair", {R"(a\ud83d\ude00b)"}, {"a\U0001F600b"}},
        {"valid pair in capitals", {R"(\uD83D\uDE00)"}, {"\U0001F600"}},
        {"lone high at the string's end", {R"(ab\ud83d)"}, {"ab\uFFFD"}},
        {"lone high before a pair", {R"(\ud800\ud83d\ude00)"}, {"\uFFFD\U0001F600"}},
        {"lone high before another escape", {R"(\udbff\u0041\n)"}, {"\uFFFDA\n"}},
        {"escaped backslash before ud800", {R"(a\\ud800b)"}, {R"(a\ud800b)"}},
        {"escaped backslash, then a lone high", {R"(\\\ud800\"\udfff)"}, {"\\\uFFFD\"\uFFFD"}},
    };
    return cases;
}

}  // namespace lumbra::test
