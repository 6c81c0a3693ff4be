#pragma once

// Flowing sizes into rows, left to right, like words in a paragraph: a child starts a
// new row when it would pass the width (its right edge exactly on the width stays);
// the first child of a row never wraps. Rows are aligned left and their children to the
// row's top; a row is as tall as its tallest child.

#include <vector>

namespace lumbra::WrapRowPlacement {

struct SizeF {
    double width = 0, height = 0;
    friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// One frame per size, in order, with the origin at the top left.
std::vector<Frame> frames(const std::vector<SizeF>& sizes, double width, double spacing, double lineSpacing);

// The smallest size holding every frame; 0 × 0 for none.
SizeF bounds(const std::vector<Frame>& frames);

}  // namespace lumbra::WrapRowPlacement
