#pragma once

// Lenient readers of the members a page script reports: a member that is missing or
// holds the wrong kind of value reads as the caller's default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/JSONValue.h"

namespace lumbra::pagemembers {

// The member's text, or `fallback`.
inline std::string text(const JSONValue& object, std::string_view key, std::string_view fallback = {}) {
    const std::string* value = object[key].stringIf();
    return value ? *value : std::string(fallback);
}

// The member's text when it is one.
inline std::optional<std::string> optionalText(const JSONValue& object, std::string_view key) {
    return object[key].string();
}

// The member's number truncated toward zero; 0 when it is no number or out of range.
inline std::int64_t integer(const JSONValue& object, std::string_view key) {
    return object[key].integer().value_or(0);
}

// The member's list when every entry is a text; the empty list otherwise.
std::vector<std::string> texts(const JSONValue& object, std::string_view key);

}  // namespace lumbra::pagemembers

namespace lumbra {

// `parts` joined with `separator` between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// Page text made fit for one line inside a "<picked-element …>" or "<canvas-annotations …>"
// block: CR and LF become spaces, and a closing tag of either block is broken up ("</"
// becomes "< /"), so no page value ends its block early or starts the person's own words.
std::string blockLine(std::string_view text);

}  // namespace lumbra
