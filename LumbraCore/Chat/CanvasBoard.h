#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Coding.h"

namespace lumbra {

// One HTML board of a canvas.
struct CanvasBoard {
    std::string file;  // file name, extension included
    std::int64_t width = 1280;
    std::int64_t height = 800;
    double modified = 0;  // content modification time, seconds since 1970; 0 when unknown

    // `file` without its extension.
    std::string name() const;
    // The revision number of the file name, 0 when it carries none.
    int revision() const { return revision(file).value_or(0); }
    // "R3A · Hero.html" gives 3: R or r, one to four digits, up to three ASCII letters,
    // then the end or a character that is no ASCII letter or digit.
    static std::optional<int> revision(std::string_view fileName);
    // The page form, with name and revision.
    JSONValue bridgeValue() const;

    friend bool operator==(const CanvasBoard&, const CanvasBoard&) = default;
};

template <>
struct Codec<CanvasBoard> {
    static JSONValue encode(const CanvasBoard& board, const CodingStyle& style);
    static CanvasBoard decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
