#pragma once

#include <string>
#include <string_view>

namespace lumbra {

// Transcript text on its way to Pango, which accepts only valid UTF-8 and reads markup
// from `set_markup`: text from the chat never reaches it unescaped.
namespace PangoText {

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid(std::string_view text);
// Valid text with the markup characters (& < > " ') escaped.
std::string escaped(std::string_view text);

}  // namespace PangoText

}  // namespace lumbra
