/*
 * Looks up the facts of a design face in one constant table and builds Pango font descriptions
 * from them. The name and query lookups index the table by the enum's value, while the reverse
 * lookup from a name scans it. The text-style overload of font turns the style into a scaled size
 * and hands it to the fixed-size one, so both build the description the same way.
 */
#include "Tokens/Typeface.h"

#include "Tokens/Typography.h"

namespace lumbra::typeface {

namespace {

struct Entry {
    Typeface face;
    std::string_view postScriptName;
    FaceQuery query;
};

// Rows must stand in the order of the Typeface enum, since entry() indexes by its value: mono is 3
// and so takes the fourth row.
constexpr std::array<Entry, 7> entries = {{
    {Typeface::display, "SpaceGrotesk-Bold", {"Space Grotesk", 700, false}},
    {Typeface::text, "IBMPlexSans", {"IBM Plex Sans", 400, false}},
    {Typeface::textSemibold, "IBMPlexSans-SmBld", {"IBM Plex Sans", 600, false}},
    {Typeface::mono, "JetBrainsMono-Regular", {"JetBrains Mono", 400, false}},
    {Typeface::monoBold, "JetBrainsMono-Bold", {"JetBrains Mono", 700, false}},
    {Typeface::monoItalic, "JetBrainsMono-Italic", {"JetBrains Mono", 400, true}},
    {Typeface::monoBoldItalic, "JetBrainsMono-BoldItalic", {"JetBrains Mono", 700, true}},
}};

const Entry& entry(Typeface face) { return entries[static_cast<std::size_t>(face)]; }

}  // namespace

std::string_view postScriptName(Typeface face) { return entry(face).postScriptName; }

std::optional<Typeface> named(std::string_view name) {
    for (const auto& e : entries)
        if (e.postScriptName == name) return e.face;
    return std::nullopt;
}

FaceQuery query(Typeface face) { return entry(face).query; }

bool isMono(Typeface face) {
    return face == Typeface::mono || face == Typeface::monoBold || face == Typeface::monoItalic ||
           face == Typeface::monoBoldItalic;
}

double designSize(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle: return 26;
        case TextStyle::title: return 22;
        case TextStyle::title2: return 17;
        case TextStyle::title3: return 15;
        case TextStyle::subheadline:
        case TextStyle::footnote: return 12;
        case TextStyle::caption: return 11;
        case TextStyle::caption2: return 10;
        // These three share the return below the switch, 13 points.
        case TextStyle::headline:
        case TextStyle::body:
        case TextStyle::callout: break;
    }
    return 13;
}

Pango::FontDescription font(Typeface face, double fixedSize) {
    auto q = query(face);
    Pango::FontDescription description;
    // The family is a string_view, so its length is passed along instead of relying on a
    // terminating null.
    description.set_family(Glib::ustring(q.family.data(), q.family.size()));
    description.set_weight(static_cast<Pango::Weight>(q.weight));
    description.set_style(q.italic ? Pango::Style::ITALIC : Pango::Style::NORMAL);
    // Points here are the desktop's logical pixels.
    description.set_absolute_size(fixedSize * PANGO_SCALE);
    return description;
}

Pango::FontDescription font(Typeface face, TextStyle style) {
    return font(face, designSize(style) * Typography::textScale());
}

}  // namespace lumbra::typeface
