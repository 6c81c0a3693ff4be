#pragma once

// The seven faces of the three design families, named by PostScript name, and the
// desktop's text styles with the design size each gives a face.

#include <array>
#include <optional>
#include <string_view>

#include <pangomm/fontdescription.h>

namespace lumbra {

enum class Typeface { display, text, textSemibold, mono, monoBold, monoItalic, monoBoldItalic };

// The text styles the design sizes are relative to. On this desktop every style scales
// by the same text-scaling factor.
enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

// How fontconfig and CSS find a face: its family, weight (CSS scale) and slant.
struct FaceQuery {
    std::string_view family;
    int weight;
    bool italic;
};

namespace typeface {

inline constexpr std::array<Typeface, 7> allCases = {Typeface::display,  Typeface::text,       Typeface::textSemibold,
                                                    Typeface::mono,     Typeface::monoBold,   Typeface::monoItalic,
                                                    Typeface::monoBoldItalic};

// The PostScript name ("SpaceGrotesk-Bold").
std::string_view postScriptName(Typeface face);
// The face with exactly this PostScript name (case-sensitive); absent for any other text.
std::optional<Typeface> named(std::string_view postScriptName);
FaceQuery query(Typeface face);

// Whether the face is one of the mono faces. Mono text is set without the face's
// ligatures and contextual forms, so code shows the characters typed ("=>" stays two).
bool isMono(Typeface face);
inline constexpr const char* monoFeatures = "calt 0, liga 0";            // as Pango's font features
inline constexpr const char* monoFeaturesCSS = "\"calt\" 0, \"liga\" 0";  // as CSS

// The design size of a text style in points.
double designSize(TextStyle style);

// The face at a fixed size in points that doesn't follow the text-scaling setting.
Pango::FontDescription font(Typeface face, double fixedSize);
// The face at the design size of `style`, scaled by the desktop's text-scaling factor.
Pango::FontDescription font(Typeface face, TextStyle style);

}  // namespace typeface

}  // namespace lumbra
