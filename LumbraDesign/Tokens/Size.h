/*
 * Plain compile-time lengths that need no setup or call order; inline constexpr lets many sources
 * include them without duplicate definitions, and a changed value takes effect once the sources
 * that include it are rebuilt.
 */
#pragma once

// Element sizes in points.

namespace lumbra::Size {

inline constexpr double hitTarget = 44;
inline constexpr double primaryButton = 52;
inline constexpr double card = 56;
inline constexpr double tile = 40;
inline constexpr double chip = 36;
inline constexpr double key = 32;
inline constexpr double segment = 28;
inline constexpr double mini = 26;
inline constexpr double iconColumn = 24;
inline constexpr double tiny = 20;
inline constexpr double attachmentWidth = 136;
inline constexpr double attachmentHeight = 78;
inline constexpr double splashLogo = 280;
inline constexpr double splashTextWidth = 320;
inline constexpr double dropBadge = 64;
inline constexpr double dot = 8;
inline constexpr double dotSmall = 6;

}  // namespace lumbra::Size
