/*
 * Derives a board's display name and revision from its file name and turns the board into JSON.
 * The saved form holds the four stored fields, while the page form adds the two derived ones.
 */
#include "Chat/CanvasBoard.h"

#include <charconv>
#include <cstring>

#include <glib.h>

namespace lumbra {

std::string CanvasBoard::name() const {
    // Only the last extension goes: "a.b.html" gives "a.b".
    auto dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::optional<int> CanvasBoard::revision(std::string_view fileName) {
    // Compiled on the first call and kept for the life of the process.
    static GRegex* pattern = g_regex_new("^[Rr](\\d{1,4})[A-Za-z]{0,3}(?![A-Za-z0-9])", G_REGEX_OPTIMIZE,
                                         static_cast<GRegexMatchFlags>(0), nullptr);
    std::string name(fileName);
    GMatchInfo* match = nullptr;
    std::optional<int> out;
    // The lookahead also stops a long number from being cut short: "R12345.html" has no revision
    // rather than 1234.
    if (g_regex_match(pattern, name.c_str(), static_cast<GRegexMatchFlags>(0), &match)) {
        gchar* digits = g_match_info_fetch(match, 1);
        // \d also matches digits of other scripts, which don't read as a number here.
        int value = 0;
        auto end = digits + std::strlen(digits);
        auto [next, error] = std::from_chars(digits, end, value);
        if (error == std::errc() && next == end) out = value;
        g_free(digits);
    }
    // The match info is allocated even when nothing matched, so it is freed on both ways.
    g_match_info_free(match);
    return out;
}

JSONValue CanvasBoard::bridgeValue() const {
    return JSONValue::object({{"file", file},
                              {"name", name()},
                              {"width", width},
                              {"height", height},
                              {"modified", modified},
                              {"revision", revision()}});
}

JSONValue Codec<CanvasBoard>::encode(const CanvasBoard& board, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("file", board.file)
        .set("width", board.width)
        .set("height", board.height)
        .set("modified", board.modified)
        .take();
}

CanvasBoard Codec<CanvasBoard>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // The values are given by position, so their order must follow the fields of CanvasBoard.
    return {r.get<std::string>("file"), r.get<std::int64_t>("width"), r.get<std::int64_t>("height"),
            r.get<double>("modified")};
}

}  // namespace lumbra
