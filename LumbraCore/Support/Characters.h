#pragma once

// User-perceived characters (extended grapheme clusters) of UTF-8 text, and the few
// Unicode rules the chat model needs on them: lines, trimming, case mapping, word
// splitting and the file browser's name order. ICU does the Unicode work.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::characters {

// The grapheme clusters of `text`, as views into it; a carriage return and line feed
// together are one character.
std::vector<std::string_view> split(std::string_view text);
std::size_t count(std::string_view text);
// The first `n` characters of `text` (all of it when it has fewer).
std::string_view prefix(std::string_view text, std::size_t n);
// The last `n` characters of `text` (all of it when it has fewer).
std::string_view suffix(std::string_view text, std::size_t n);
// `text` with its first character put in upper case by the full Unicode mapping
// (so "ß" becomes "SS"), independent of the person's locale; the rest unchanged.
std::string capitalizedFirst(std::string_view text);

// The text cut at every line-feed character; empty pieces dropped. A carriage return
// directly before a line feed forms one character with it, so that pair ends no line.
std::vector<std::string_view> lines(std::string_view text);

// Drops the Unicode space separators and horizontal tabs from both ends.
std::string_view trimSpaces(std::string_view text);
// Drops white space and line breaks (the Unicode White_Space property) from both ends.
std::string_view trimWhitespace(std::string_view text);

// The default, locale-independent full case mappings.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Whether `text` contains `part`, letter case ignored by the rules of the person's locale
// (other differences, such as accents, count). Every text contains the empty text.
bool containsIgnoringCase(std::string_view text, std::string_view part);

// Whether `text` is well-formed UTF-8. A NUL byte is a character like any other.
bool isUTF8(std::string_view text);

// The first code point of `character`, or U+FFFD when it is empty or no UTF-8.
std::uint32_t firstCodePoint(std::string_view character);

// Maximal runs of characters whose first code point satisfies `isWordCodePoint`.
std::vector<std::string> words(std::string_view text, const std::function<bool(std::uint32_t)>& isWordCodePoint);

// Letters compared without case in the person's locale, digit runs by their value: R2
// sorts before R10.
bool finderLess(std::string_view a, std::string_view b);

}  // namespace lumbra::characters
