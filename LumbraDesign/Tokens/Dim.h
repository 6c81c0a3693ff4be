/*
 * Fixed opacity factors between 0 and 1; the lower the number, the more shows through.
 */
#pragma once

// Opacities.

namespace lumbra::Dim {

inline constexpr double placeholder = 0.38;
inline constexpr double leaving = 0.3;
inline constexpr double scrim = 0.55;
inline constexpr double wash = 0.08;
inline constexpr double slotEdge = 0.45;
inline constexpr double dropVeil = 0.92;
inline constexpr double underBar = 0.85;

}  // namespace lumbra::Dim
