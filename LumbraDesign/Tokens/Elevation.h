#pragma once

// A drop shadow in the shadow colour, its two presets, and the lift effect of a view
// being picked up.

#include <string>

namespace lumbra {

struct Elevation {
    double opacity = 0;  // applied to Palette::shadow
    double radius = 0;   // blur radius in points
    double y = 0;        // downward offset; a shadow never moves sideways

    // The CSS box-shadow value ("0 4px 12px rgba(0,0,0,0.18)").
    std::string css() const;

    friend constexpr bool operator==(const Elevation&, const Elevation&) = default;

    static const Elevation floating;
    static const Elevation lifted;
    static constexpr double liftedScale = 1.03;
    static constexpr double liftedTilt = -2;  // degrees, counter-clockwise on screen
};

inline constexpr Elevation Elevation::floating{0.18, 12, 4};
inline constexpr Elevation Elevation::lifted{0.28, 18, 8};

}  // namespace lumbra
