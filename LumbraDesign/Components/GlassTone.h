#pragma once

// The five tones of a glass surface and the colours each carries: the tint of real
// glass, the wash drawn on glass, the flat fill of a lifted surface, and the frosted
// piece drawn on frosted glass.

#include <array>
#include <optional>
#include <string_view>

#include "Tokens/Color.h"

namespace lumbra {

enum class GlassTone { plain, selected, accent, danger, frosted };

// A fill and its 1-point outline.
struct SurfaceColors {
    DynamicColor fill;
    DynamicColor border;
};

// A vertical gradient from the shape's top edge to its bottom edge.
struct Gradient {
    Color top;
    Color bottom;
};

struct FrostedPiece {
    Gradient fill;
    Gradient rim;
};

namespace glassTone {

inline constexpr std::array<GlassTone, 5> allCases = {GlassTone::plain, GlassTone::selected, GlassTone::accent,
                                                      GlassTone::danger, GlassTone::frosted};

// The tone's name as in CSS classes ("tone-plain").
std::string_view name(GlassTone tone);
// The tint of real glass; absent for plain (untinted).
std::optional<DynamicColor> tint(GlassTone tone);
// Fill and border of a surface drawn on glass.
SurfaceColors wash(GlassTone tone);
// Fill and border of a lifted surface.
SurfaceColors flat(GlassTone tone);
// White gradients of a plain or frosted surface on frosted glass: strong in light, faint in dark.
FrostedPiece frostedPiece(ColorScheme scheme);

}  // namespace glassTone

}  // namespace lumbra
