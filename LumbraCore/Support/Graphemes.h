#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

// User-perceived characters (extended grapheme clusters) of UTF-8 text, through ICU.
// A carriage return and line feed together are one character.
namespace Graphemes {

// The characters of `text` in order, each a view into `text`.
std::vector<std::string_view> split(std::string_view text);

// How many characters `text` holds, without collecting them.
std::size_t count(std::string_view text);
// The first `n` characters of `text` (all of it when it has fewer).
std::string_view prefix(std::string_view text, std::size_t n);
// The last `n` characters of `text` (all of it when it has fewer).
std::string_view suffix(std::string_view text, std::size_t n);

// `text` with its first character put in upper case by the full Unicode mapping
// (so "ß" becomes "SS"), independent of the person's locale; the rest unchanged.
std::string capitalizedFirst(std::string_view text);

}  // namespace Graphemes

}  // namespace lumbra
