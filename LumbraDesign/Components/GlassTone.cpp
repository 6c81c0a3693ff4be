/*
 * Maps each tone to its name and to its colours per kind of surface, as plain lookups without
 * state. In each switch the last cases break out to a shared return after it, so every path yields
 * a value. GlassSurface::styleSheet() turns the results into CSS.
 */
#include "Components/GlassTone.h"

#include "Tokens/Palette.h"

namespace lumbra::glassTone {

// Both the classes set on widgets and the selectors of the style sheet are built from this, so a
// renamed tone stays matched.
std::string_view name(GlassTone tone) {
    switch (tone) {
        case GlassTone::plain: return "plain";
        case GlassTone::selected: return "selected";
        case GlassTone::accent: return "accent";
        case GlassTone::danger: return "danger";
        case GlassTone::frosted: break;
    }
    return "frosted";
}

std::optional<DynamicColor> tint(GlassTone tone) {
    switch (tone) {
        case GlassTone::plain: return std::nullopt;
        case GlassTone::selected: return Palette::text.withOpacity(0.14);
        case GlassTone::accent: return Palette::amber.withOpacity(0.8);
        case GlassTone::danger: return Palette::danger.withOpacity(0.8);
        case GlassTone::frosted: break;
    }
    return Palette::surfaceRaised.withOpacity(0.6);
}

// Accent and danger use one colour for fill and border, so their outline merges with the fill.
SurfaceColors wash(GlassTone tone) {
    switch (tone) {
        case GlassTone::selected: return {Palette::text.withOpacity(0.14), Palette::text.withOpacity(0.28)};
        case GlassTone::accent: return {Palette::amber, Palette::amber};
        case GlassTone::danger: return {Palette::danger, Palette::danger};
        case GlassTone::plain:
        case GlassTone::frosted: break;
    }
    return {Palette::text.withOpacity(0.06), Palette::text.withOpacity(0.14)};
}

SurfaceColors flat(GlassTone tone) {
    switch (tone) {
        case GlassTone::selected: return {Palette::control, Palette::borderActive};
        case GlassTone::accent: return {Palette::amber, Palette::amber};
        case GlassTone::danger: return {Palette::danger, Palette::danger};
        case GlassTone::plain:
        case GlassTone::frosted: break;
    }
    return {Palette::surfaceRaised, Palette::borderStrong};
}

// Takes a scheme because it returns fixed colours, unlike the functions above. The caller draws
// the rim as one mean colour, not as a gradient.
FrostedPiece frostedPiece(ColorScheme scheme) {
    constexpr Color white{1, 1, 1, 1};
    bool dark = scheme == ColorScheme::dark;
    return {{white.withOpacity(dark ? 0.13 : 0.85), white.withOpacity(dark ? 0.05 : 0.5)},
            {white.withOpacity(dark ? 0.26 : 1.0), white.withOpacity(dark ? 0.08 : 0.55)}};
}

}  // namespace lumbra::glassTone
