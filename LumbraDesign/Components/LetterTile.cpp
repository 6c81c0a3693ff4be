/*
 * Paints a square tile in layers: the filled rounded square, a dashed outline when the look is
 * muted, then a symbol or the letters in the middle. The static metrics and look functions decide
 * measures and colours from plain values, and the snapshot only carries them out. Colours are
 * resolved at each drawing, so a change of appearance just queues a new one.
 */
#include "Components/LetterTile.h"

#include <cmath>
#include <numbers>

#include <gtkmm/snapshot.h>
#include <pango/pangocairo.h>

#include "Components/Drawing.h"
#include "Icons/IconImage.h"
#include "Icons/IconMask.h"
#include "Icons/SymbolIcon.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/Stroke.h"
#include "Tokens/Typeface.h"

namespace lumbra {

namespace {

const WidgetClass::Info info{"letter-tile", GTK_ACCESSIBLE_ROLE_PRESENTATION};

// Only lays down the path; the caller fills or strokes it. Cairo joins the four quarter arcs with
// straight lines, running clockwise from the top right corner, and the new sub-path keeps a line
// from being drawn from an earlier point. The radius must not exceed half the shorter side, or the
// corners would overlap.
void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -quarter, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, quarter);
    cairo_arc(cr, x + r, y + h - r, r, quarter, 2 * quarter);
    cairo_arc(cr, x + r, y + r, r, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

}  // namespace

// A tile of 40 gets a corner radius of 11 and letters of 14.8.
LetterTile::Metrics LetterTile::metrics(double size) { return {size * 0.275, size * 0.37}; }

// A symbol is tested first, so a tile that is both faint and has a symbol takes the symbol's
// colour. The ink counts only when neither applies.
LetterTile::Look LetterTile::look(const DynamicColor& ink, bool faint, bool hasSymbol) {
    if (hasSymbol) return {true, Palette::field, Palette::textMuted};
    if (faint) return {true, Palette::field, Palette::textFaint};
    return {false, ink, Palette::onAccent};
}

LetterTile::LetterTile(std::string letters, const DynamicColor& ink, double size, std::optional<std::string> symbol,
                       bool faint)
    : Glib::ObjectBase("LumbraLetterTile"),
      WidgetClass(info),
      letters_(std::move(letters)),
      ink_(ink),
      size_(size),
      symbol_(std::move(symbol)),
      faint_(faint) {
    AppearanceScope::changed().connect(sigc::mem_fun(*this, &LetterTile::queue_draw));
}

void LetterTile::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                               int& natural_baseline) const {
    measureSquare(size_, minimum, natural, minimum_baseline, natural_baseline);
}

void LetterTile::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    auto m = metrics(size_);
    auto style = look(ink_, faint_, symbol_.has_value());
    // The tile keeps its own size and sits in the middle of whatever it is given: a tile of 40 in
    // a width of 60 starts at x = 10.
    double x = (get_width() - size_) / 2, y = (get_height() - size_) / 2;
    cairo_t* cr = Drawing::context(snapshot, *this);
    roundedRectangle(cr, x, y, size_, size_, m.cornerRadius);
    Drawing::setSource(cr, AppearanceScope::resolve(*this, style.fill));
    cairo_fill(cr);
    if (style.muted) {
        // The dashed outline lies inside the tile's edge.
        double half = Stroke::hairline / 2;
        // A stroke spreads half its width to each side of its path, hence the inset by half a
        // line. The radius shrinks by the same amount so that both curves keep a common centre.
        roundedRectangle(cr, x + half, y + half, size_ - 2 * half, size_ - 2 * half, m.cornerRadius - half);
        cairo_set_line_width(cr, Stroke::hairline);
        cairo_set_dash(cr, Stroke::dropDash.data(), static_cast<int>(Stroke::dropDash.size()), 0);
        Drawing::setSource(cr, AppearanceScope::resolve(*this, Palette::borderActive));
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    auto content = AppearanceScope::resolve(*this, style.content);
    if (symbol_) {
        // A symbol keeps its size (13 points) whatever the tile's size.
        if (auto icon = symbolIcon(*symbol_)) {
            double edge = IconImage::edgeFor(13);
            // The mask is rendered in device pixels, rounded up so that it is not too coarse: an
            // edge of 16.2 at scale factor 2 gives 33 pixels. The scaling below brings it back to
            // exactly 16.2 points.
            int pixels = static_cast<int>(std::ceil(edge * get_scale_factor()));
            auto mask = IconMask::render(*icon, pixels);
            cairo_translate(cr, get_width() / 2.0 - edge / 2, get_height() / 2.0 - edge / 2);
            cairo_scale(cr, edge / pixels, edge / pixels);
            Drawing::setSource(cr, content);
            // Only the mask's alpha is used; the colour comes from the source set just before.
            cairo_mask_surface(cr, mask->cobj(), 0, 0);
        }
    } else if (!letters_.empty()) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, typeface::font(Typeface::display, m.letterSize).gobj());
        // A length of -1 tells Pango to read up to the terminating null.
        pango_layout_set_text(layout, letters_.c_str(), -1);
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        // Letters are centred by their logical box, never shortened or scaled.
        cairo_move_to(cr, get_width() / 2.0 - logical.width / 2.0 - logical.x,
                      get_height() / 2.0 - logical.height / 2.0 - logical.y);
        Drawing::setSource(cr, content);
        pango_cairo_show_layout(cr, layout);
        // The layout was created for this drawing alone and has to be released here, or each
        // redraw would leak one.
        g_object_unref(layout);
    }
    cairo_destroy(cr);
}

}  // namespace lumbra
