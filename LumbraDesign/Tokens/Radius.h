#pragma once

// Corner radii in points.

#include <array>

namespace lumbra::Radius {

inline constexpr double sm = 8, md = 12, lg = 16, xl = 22;
inline constexpr std::array<double, 4> scale = {sm, md, lg, xl};

}  // namespace lumbra::Radius
