#pragma once

// Line widths in points and the dash pattern of dashed outlines.

#include <array>

namespace lumbra::Stroke {

inline constexpr double hairline = 1;
inline constexpr double emphasis = 1.5;
inline constexpr double ring = 2;
// 8 points drawn, 6 left out, repeated.
inline constexpr std::array<double, 2> dropDash = {8, 6};

}  // namespace lumbra::Stroke
