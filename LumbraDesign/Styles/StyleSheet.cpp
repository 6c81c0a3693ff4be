/*
 * Compiles token-based CSS into rules for the light and dark schemes. The source loses its
 * comments first, then is cut into head and brace block pairs. A block that names a token is
 * written twice, light then dark, with scoped selectors and literal colours, while other rules
 * pass through once. The helpers that write token names share the prefix spelling the compiler
 * searches for, so generated sheets can be fed straight back in.
 */
#include "Styles/StyleSheet.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "Tokens/Palette.h"

namespace lumbra::StyleSheet {

namespace {

constexpr std::string_view prefix = "@lumbra_";

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Runs before any parsing, so a brace or comma inside a comment can't split a rule. An unclosed
// comment drops the rest of the text.
std::string withoutComments(std::string_view css) {
    std::string out;
    for (std::size_t i = 0; i < css.size();) {
        if (css.compare(i, 2, "/*") == 0) {
            auto end = css.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
        } else {
            out += css[i++];
        }
    }
    return out;
}

// Selectors split at the commas outside parentheses.
std::vector<std::string_view> selectors(std::string_view list) {
    std::vector<std::string_view> out;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '(') ++depth;
        if (list[i] == ')') --depth;
        // In ":is(a, b), c" the first comma sits at depth 1 and is kept, so the list gives ":is(a,
        // b)" and "c".
        if (list[i] == ',' && depth == 0) {
            out.push_back(trim(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trim(list.substr(start)));
    return out;
}

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string scoped(std::string_view selector, ColorScheme scheme) {
    std::string scope(scopeClass(scheme));
    constexpr std::string_view window = "window";
    // The character after "window" must end the name: "window.x" takes the class itself, but
    // "windowhandle" is another element and goes under the scope as a descendant.
    bool atWindow = selector.starts_with(window) &&
                    (selector.size() == window.size() ||
                     (!isNameCharacter(selector[window.size()]) && selector[window.size()] != '-'));
    if (atWindow) return std::string(window) + "." + scope + std::string(selector.substr(window.size()));
    return "." + scope + " " + std::string(selector);
}

std::string resolved(std::string_view body, ColorScheme scheme) {
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        if (body.compare(i, prefix.size(), prefix) != 0) {
            out += body[i++];
            continue;
        }
        // Takes the longest run of name characters, so "@lumbra_textMuted" is never read as "text"
        // with a tail.
        auto end = i + prefix.size();
        while (end < body.size() && isNameCharacter(body[end])) ++end;
        auto name = body.substr(i + prefix.size(), end - i - prefix.size());
        const DynamicColor* token = nullptr;
        for (const auto& candidate : Palette::all)
            if (name == candidate.name) token = &candidate;
        // A misspelt token stops the compile instead of reaching GTK as an unknown colour.
        if (!token) throw std::invalid_argument("no colour token named \"" + std::string(name) + "\"");
        out += token->resolve(scheme).css();
        i = end;
    }
    return out;
}

}  // namespace

std::string_view scopeClass(ColorScheme scheme) {
    return scheme == ColorScheme::light ? "lumbra-light" : "lumbra-dark";
}

std::string colorName(const DynamicColor& token) { return "lumbra_" + std::string(token.name); }

std::string reference(const DynamicColor& color) {
    if (*color.name == '\0') return color.light.css();
    auto named = "@" + colorName(color);
    // The name alone stands for the palette's own value, so a reduced opacity has to travel in
    // alpha(). The light value's opacity speaks for both schemes.
    if (color.light.opacity >= 1) return named;
    char opacity[32];
    std::snprintf(opacity, sizeof opacity, "%.6g", color.light.opacity);
    return "alpha(" + named + ", " + opacity + ")";
}

std::string compile(std::string_view source) {
    auto css = withoutComments(source);
    std::string out;
    std::size_t i = 0;
    while (true) {
        auto open = css.find('{', i);
        if (open == std::string::npos) {
            if (!trim(std::string_view(css).substr(i)).empty()) throw std::invalid_argument("text after the last rule");
            break;
        }
        // The block's end, counting nested braces (an at-rule's block).
        std::size_t close = open;
        // Starts on the opening brace, so depth is 1 at once and returns to 0 at its partner;
        // reaching the end of the text means it has none.
        for (int depth = 0; close < css.size(); ++close) {
            if (css[close] == '{') ++depth;
            if (css[close] == '}' && --depth == 0) break;
        }
        if (close >= css.size()) throw std::invalid_argument("a rule without its closing brace");
        auto head = trim(std::string_view(css).substr(i, open - i));
        auto body = std::string_view(css).substr(open + 1, close - open - 1);
        i = close + 1;
        // An at-rule keeps its "@lumbra_" references as written, leaving GTK to look them up among
        // the named colours.
        if (head.starts_with("@") || body.find(prefix) == std::string_view::npos) {
            out += std::string(head) + " {" + std::string(body) + "}\n";
            continue;
        }
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            std::string list;
            // Each selector needs its own scope, since a prefix on the whole list would bind only
            // to the first.
            for (auto selector : selectors(head)) {
                if (!list.empty()) list += ", ";
                list += scoped(selector, scheme);
            }
            out += list + " {" + resolved(body, scheme) + "}\n";
        }
    }
    return out;
}

}  // namespace lumbra::StyleSheet
