/*
 * Makes chat text fit for Pango: repairs its encoding, escapes it, marks where its lines may not
 * break and cuts long text into pieces. The functions share no state. breaksAtSpaces steps by
 * UTF-8 characters, so its text has to go through valid first; pieces returns views into the
 * caller's text, which must outlive them.
 */
#include "ChatScreen/PangoText.h"

#include <memory>
#include <vector>

#include <glib.h>
#include <pango/pango.h>

namespace lumbra::PangoText {

namespace {
using GString = std::unique_ptr<gchar, decltype(&g_free)>;
}

std::string valid(std::string_view text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    GString made(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
    return made.get();
}

std::string escaped(std::string_view text) {
    std::string checked = valid(text);
    GString made(g_markup_escape_text(checked.data(), static_cast<gssize>(checked.size())), g_free);
    return made.get();
}

Pango::AttrList breaksAtSpaces(std::string_view text) {
    Pango::AttrList attributes;
    auto length = static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
    // Pango fills one entry for each position between characters, both ends included, hence one
    // more than the characters.
    std::vector<PangoLogAttr> breaks(length + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), breaks.data(),
                        static_cast<int>(breaks.size()));
    // Byte offsets of the character before each position and of the one after it.
    const char* before = text.data();
    // In "a-b c" the break before "b" follows a hyphen, so bytes 1 to 3 ("-b") get the attribute;
    // the break before "c" follows a space and stays.
    for (std::size_t i = 1; i < length; ++i) {
        const char* at = g_utf8_next_char(before);
        if (breaks[i].is_line_break && !breaks[i].is_mandatory_break && !breaks[i - 1].is_white) {
            // A span of the two characters around it takes this one break away.
            auto attribute = Pango::Attribute::create_attr_allow_breaks(false);
            attribute.set_start_index(static_cast<unsigned>(before - text.data()));
            attribute.set_end_index(static_cast<unsigned>(g_utf8_next_char(at) - text.data()));
            attributes.insert(attribute);
        }
        before = at;
    }
    return attributes;
}

std::vector<std::string_view> pieces(std::string_view text, std::size_t maxBytes) {
    std::vector<std::string_view> out;
    while (text.size() > maxBytes) {
        // One byte more than fits, so that a line feed right after a full piece still counts as
        // its end.
        std::string_view window = text.substr(0, maxBytes + 1);
        std::size_t end = window.rfind('\n');
        std::size_t next = end + 1;
        // A line feed or space at the very start is passed over, as cutting there would make no
        // headway. With maxBytes 8, "one two three" gives "one two " and "three".
        if (end == 0 || end == std::string_view::npos) {
            end = window.substr(0, maxBytes).rfind(' ');
            end = next = end == std::string_view::npos || end == 0 ? std::string_view::npos : end + 1;
        }
        if (end == std::string_view::npos) {
            // No break in reach: cut before the character that would not fit.
            end = maxBytes;
            while (end > 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
            next = end;
        }
        out.push_back(text.substr(0, end));
        text.remove_prefix(next);
    }
    // The rest goes in even when empty, so an empty text still gives one piece.
    out.push_back(text);
    return out;
}

}  // namespace lumbra::PangoText
