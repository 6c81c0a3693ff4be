#pragma once

namespace lumbra {

// A rectangle on the canvas page, in its CSS pixels.
struct CanvasRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The same area with its origin at the smallest corner and no negative size.
    CanvasRect standardized() const {
        CanvasRect result = *this;
        if (width < 0) result.x += width, result.width = -width;
        if (height < 0) result.y += height, result.height = -height;
        return result;
    }

    friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

struct CanvasPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

}  // namespace lumbra
