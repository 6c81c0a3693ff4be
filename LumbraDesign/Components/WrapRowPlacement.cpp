/*
 * Places sizes in one pass, carrying the next free x, the row's top and its height so far.
 */
#include "Components/WrapRowPlacement.h"

#include <algorithm>

namespace lumbra::WrapRowPlacement {

std::vector<Frame> frames(const std::vector<SizeF>& sizes, double width, double spacing, double lineSpacing) {
    std::vector<Frame> out;
    out.reserve(sizes.size());
    double x = 0, y = 0, rowHeight = 0;
    for (const auto& size : sizes) {
        // In a width of 100 with spacing 10, sizes 40, 50 and 20 wide: the second ends exactly at
        // 100 and stays, the third would start at 110 and wraps.
        if (x > 0 && x + size.width > width) {
            y += rowHeight + lineSpacing;
            x = 0;
            rowHeight = 0;
        }
        out.push_back({x, y, size.width, size.height});
        x += size.width + spacing;
        rowHeight = std::max(rowHeight, size.height);
    }
    return out;
}

SizeF bounds(const std::vector<Frame>& frames) {
    SizeF size;
    for (const auto& frame : frames) {
        size.width = std::max(size.width, frame.x + frame.width);
        size.height = std::max(size.height, frame.y + frame.height);
    }
    return size;
}

}  // namespace lumbra::WrapRowPlacement
