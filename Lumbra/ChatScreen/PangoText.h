#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pangomm/attrlist.h>

namespace lumbra {

// Transcript text on its way to Pango, which accepts only valid UTF-8 and reads markup
// from `set_markup`: text from the chat never reaches it unescaped.
namespace PangoText {

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid(std::string_view text);
// Valid text with the markup characters (& < > " ') escaped.
std::string escaped(std::string_view text);
// Attributes that keep valid `text` from breaking inside a word (after a hyphen or a
// slash, say): its lines break at white space, and inside a word only when the word is
// longer than the line (as a label wrapping words and characters does then).
Pango::AttrList breaksAtSpaces(std::string_view text);

// The most bytes one label of a long text holds: Pango lays out a label's text whole,
// at a cost that grows faster than its length, so a long text shows as a column of
// labels of a piece each.
constexpr std::size_t pieceBytes = 4096;
// `text` in pieces of at most `maxBytes` bytes, in order: each ends where a line ends
// (the line feed between two pieces is left out), else after a space, else before a
// character. A text that fits is one piece; valid UTF-8 stays valid. A piece is cut
// from the `maxBytes` + 1 bytes at its start alone, so the pieces of a text that grows
// at its end stay as they were, all but the last.
std::vector<std::string_view> pieces(std::string_view text, std::size_t maxBytes = pieceBytes);

}  // namespace PangoText

}  // namespace lumbra
