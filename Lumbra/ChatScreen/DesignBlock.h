#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Icons/Iconoir.h"

namespace lumbra {

// The tagged context blocks that the composer, the canvas pane and a plan's design
// action append to a message, read back out of the stored text for display: picked
// elements and library items become chips, a canvas design request a canvas chip, and
// an annotations message a count of marks.
namespace DesignBlock {

struct Chip {
    std::string label;
    Iconoir icon;
    friend bool operator==(const Chip&, const Chip&) = default;
};

struct CanvasRequest {
    std::string text;  // what is left, trimmed
    std::optional<std::string> canvas;
    std::optional<std::int64_t> revision;  // absent when the request names none
    friend bool operator==(const CanvasRequest&, const CanvasRequest&) = default;
};
// Takes out the first canvas design request with the white space around it.
CanvasRequest stripCanvasRequest(std::string_view text);

struct Chips {
    std::string text;  // each block's place left as one line feed, then trimmed
    std::vector<Chip> chips;
    friend bool operator==(const Chips&, const Chips&) = default;
};
// Takes out every picked-element and library block, in order.
Chips stripChips(std::string_view text);

// The mark count of a text that opens with the canvas-annotations header.
std::optional<std::int64_t> annotationCount(std::string_view text);

}  // namespace DesignBlock

}  // namespace lumbra
