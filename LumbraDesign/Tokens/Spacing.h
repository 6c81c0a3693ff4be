#pragma once

// The spacing scale in points (logical pixels) and the two layout gutters.

#include <array>

namespace lumbra::Spacing {

inline constexpr double pt2 = 2, pt4 = 4, pt6 = 6, pt8 = 8, pt10 = 10, pt12 = 12, pt14 = 14, pt16 = 16, pt20 = 20,
                        pt24 = 24, pt28 = 28, pt32 = 32, pt40 = 40, pt48 = 48, pt64 = 64;
inline constexpr double gutter = 20;
inline constexpr double barGutter = 16;

// The fifteen steps from 2 to 64, without the gutters.
inline constexpr std::array<double, 15> scale = {pt2,  pt4,  pt6,  pt8,  pt10, pt12, pt14, pt16,
                                                 pt20, pt24, pt28, pt32, pt40, pt48, pt64};

}  // namespace lumbra::Spacing
