#pragma once

// The font tokens every view takes its text style from, the overline and code letter
// spacings, and the three icon sizes. A token is a design face at a design size that
// scales with the desktop's text-scaling factor.

#include <array>
#include <optional>
#include <string>

#include "Tokens/Typeface.h"

namespace lumbra {

struct FontToken {
    const char* name;
    Typeface face;
    double size;      // points (logical pixels) at the standard text size
    TextStyle style;  // the text style it scales with

    // The font at the current text-scaling factor.
    Pango::FontDescription font() const;
    // The CSS class that sets this font ("type-body").
    std::string cssClass() const { return std::string("type-") + name; }
};

enum class IconSize { tiny, small, regular };

namespace Typography {

inline constexpr FontToken screenTitle{"screenTitle", Typeface::display, 26, TextStyle::largeTitle};
inline constexpr FontToken sectionTitle{"sectionTitle", Typeface::display, 15, TextStyle::title3};
inline constexpr FontToken rowTitle{"rowTitle", Typeface::textSemibold, 13, TextStyle::body};
inline constexpr FontToken body{"body", Typeface::text, 13, TextStyle::body};
inline constexpr FontToken summary{"summary", Typeface::text, 12, TextStyle::subheadline};
inline constexpr FontToken footnote{"footnote", Typeface::text, 12, TextStyle::footnote};
inline constexpr FontToken caption{"caption", Typeface::text, 11, TextStyle::caption};
inline constexpr FontToken captionBold{"captionBold", Typeface::textSemibold, 11, TextStyle::caption};
inline constexpr FontToken statusLabel{"statusLabel", Typeface::textSemibold, 10, TextStyle::caption2};
inline constexpr FontToken mono{"mono", Typeface::mono, 12, TextStyle::footnote};
inline constexpr FontToken monoSmall{"monoSmall", Typeface::mono, 11, TextStyle::caption};
inline constexpr FontToken code{"code", Typeface::mono, 17, TextStyle::title2};

// Every token in declared order.
inline constexpr std::array<FontToken, 12> all = {screenTitle, sectionTitle, rowTitle, body,  summary,   footnote,
                                                  caption,     captionBold,  statusLabel, mono, monoSmall, code};

inline constexpr double overlineKerning = 0.5;
inline constexpr double codeKerning = 4;

inline constexpr std::array<IconSize, 3> iconSizes = {IconSize::tiny, IconSize::small, IconSize::regular};

// The point size of an icon size: 10, 13 or 17.
double points(IconSize size);
// The icon size of exactly 10, 13 or 17 points; absent for any other value.
std::optional<IconSize> iconSize(double points);

// The desktop's text-scaling factor (1 at the standard size): GTK's font resolution
// over 96 dpi. 1 before GTK is up.
double textScale();

// The desktop's own interface face at an icon size's points and `weight`, scaled like
// text; symbols of controls are sized by it.
Pango::FontDescription icon(IconSize size, Pango::Weight weight);

}  // namespace Typography

}  // namespace lumbra
