#pragma once

// The ring round the control that has the keyboard focus: a line in the accent's text
// shade, a gap outside the control's edge, so that it lies on what surrounds the control
// whatever the control's own fill (an amber button's too). Where the control's
// surroundings are cut off (a tab in its strip), the ring lies inside its edge instead.

#include "Tokens/Palette.h"
#include "Tokens/Stroke.h"

namespace lumbra::FocusRing {

inline constexpr const DynamicColor& color = Palette::amberText;
inline constexpr double width = Stroke::ring;
inline constexpr double gap = 2;

}  // namespace lumbra::FocusRing
