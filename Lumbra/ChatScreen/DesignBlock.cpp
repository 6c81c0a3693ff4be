/*
 * Regular expressions find the tagged blocks in a message's text, cut them out and hand back what
 * remains along with what the blocks' attributes said. Names and kinds pass through
 * unescapeAttribute, revisions and counts through decimal. stripCanvasRequest takes out one block,
 * stripChips loops until none is left, and annotationCount only reads a header. Nothing is kept
 * between calls but the patterns, each built on first use.
 */
#include "ChatScreen/DesignBlock.h"

#include <charconv>

#include "ChatScreen/TextPattern.h"
#include "Support/Characters.h"

namespace lumbra::DesignBlock {

namespace {

const TextPattern& canvasRequestPattern() {
    // The lazy body ends at the first closing tag, so a second request further on stays in the
    // text. The revision is optional, so group 2 can be empty.
    static const TextPattern pattern(R"re((?s)\s*<lumbra-canvas name="([^"]*)"(?:[^>]*revision="(\d+)")?[^>]*>.*?<\/lumbra-canvas>\s*)re");
    return pattern;
}
const TextPattern& contextBlockPattern() {
    // The closing tag must repeat the opening one's name, so a closing lumbra-library tag inside a
    // picked element doesn't end it early.
    static const TextPattern pattern(R"re((?s)\s*<(picked-element|lumbra-library) ([^>]*)>.*?<\/\1>\s*)re");
    return pattern;
}
const TextPattern& nameAttributePattern() {
    static const TextPattern pattern(R"re(name="([^"]*)")re");
    return pattern;
}
const TextPattern& kindAttributePattern() {
    static const TextPattern pattern(R"re(kind="([^"]*)")re");
    return pattern;
}
const TextPattern& annotationsHeaderPattern() {
    static const TextPattern pattern(R"re(^<canvas-annotations count="(\d+)">)re");
    return pattern;
}

// Decimal digits as a signed 64-bit number; absent when they don't fit (or aren't ASCII).
std::optional<std::int64_t> decimal(std::string_view digits) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end is checked too: "12x" is refused, not read as 12.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// An attribute value as written by the blocks' makers, who escape & " < > as entities.
std::string unescapeAttribute(std::string_view value) {
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    out.reserve(value.size());
    // A single pass that never rereads its output: "&amp;lt;" becomes "&lt;", not "<". An
    // ampersand that begins none of the four entities is copied as it is.
    for (std::size_t i = 0; i < value.size();) {
        bool replaced = false;
        if (value[i] == '&') {
            for (auto [entity, character] : entities) {
                if (value.substr(i).starts_with(entity)) {
                    out.push_back(character);
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(value[i++]);
    }
    return out;
}

std::string trimmed(std::string_view text) { return std::string(characters::trimWhitespace(text)); }

}  // namespace

CanvasRequest stripCanvasRequest(std::string_view text) {
    auto match = canvasRequestPattern().find(text);
    if (!match) return {std::string(text), std::nullopt, std::nullopt};
    std::string rest(text.substr(0, match->begin()));
    rest.append(text.substr(match->end()));
    // A request made without its folder's listing names no revision.
    auto digits = match->group(text, 2);
    // Digits too large for 64 bits count as revision 1.
    auto revision = digits.empty() ? std::nullopt : std::optional(decimal(digits).value_or(1));
    return {trimmed(rest), unescapeAttribute(match->group(text, 1)), revision};
}

Chips stripChips(std::string_view text) {
    Chips out;
    std::string current(text);
    while (auto match = contextBlockPattern().find(current)) {
        std::string_view tag = match->group(current, 1);
        std::string_view attributes = match->group(current, 2);
        auto name = nameAttributePattern().find(attributes);
        std::string label = name ? unescapeAttribute(name->group(attributes, 1)) : "Attachment";
        Iconoir icon = Iconoir::designNib;
        if (tag == "picked-element") {
            icon = Iconoir::cursorPointer;
        } else if (auto kind = kindAttributePattern().find(attributes); kind && unescapeAttribute(kind->group(attributes, 1)) == "plan") {
            icon = Iconoir::clipboardCheck;
        }
        out.chips.push_back({std::move(label), icon});
        // `tag` and `attributes` are views into `current`, so they must be done with before it is
        // replaced. The pattern takes the white space on both sides: "a", a block and "b" on
        // separate lines become "a\nb".
        std::string next = current.substr(0, match->begin());
        next.push_back('\n');
        next.append(std::string_view(current).substr(match->end()));
        current = std::move(next);
    }
    out.text = trimmed(current);
    return out;
}

std::optional<std::int64_t> annotationCount(std::string_view text) {
    auto match = annotationsHeaderPattern().find(text);
    if (!match) return std::nullopt;
    return decimal(match->group(text, 1));
}

}  // namespace lumbra::DesignBlock
