/*
 * Copies lists of texts out of page JSON, joins text parts, and makes page text fit for a line of
 * a tagged block.
 */
#include "Pages/PageMembers.h"

#include <algorithm>
#include <array>

namespace lumbra::pagemembers {

std::vector<std::string> texts(const JSONValue& object, std::string_view key) {
    const JSONValue::Array* list = object[key].array();
    if (!list) return {};
    std::vector<std::string> result;
    result.reserve(list->size());
    for (const JSONValue& entry : *list) {
        const std::string* value = entry.stringIf();
        // One entry of another kind discards the whole list, texts already copied included, so a
        // caller never sees a partial list.
        if (!value) return {};
        result.push_back(*value);
    }
    return result;
}

}  // namespace lumbra::pagemembers

namespace lumbra {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) result += separator;
        result += parts[index];
    }
    return result;
}

std::string blockLine(std::string_view text) {
    std::string line(text);
    for (char& character : line)
        if (character == '\r' || character == '\n') character = ' ';
    // Compared without regard to ASCII case, byte for byte, so positions stay aligned.
    std::string lower = line;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    constexpr std::array<std::string_view, 2> closings{"</picked-element", "</canvas-annotations"};
    std::string out;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // Tags are sought in the lowercase copy, while output comes from the original, so
        // "</Picked-Element>" becomes "< /Picked-Element>" with its case kept.
        std::string_view rest = std::string_view(lower).substr(at);
        if (std::ranges::any_of(closings, [&](std::string_view tag) { return rest.starts_with(tag); })) {
            out += "< /";
            // Steps over the slash, which "< /" already holds; the loop's own step then moves on
            // to the tag's name.
            ++at;
            continue;
        }
        out += line[at];
    }
    return out;
}

}  // namespace lumbra
