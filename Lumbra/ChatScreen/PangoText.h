#pragma once

#include <string>
#include <string_view>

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

}  // namespace PangoText

}  // namespace lumbra
