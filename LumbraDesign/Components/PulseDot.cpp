/*
 * Adds a solid dot to the pulsing ring of its base class and asks for room for both. The base
 * draws first, so the dot lies over the ring.
 */
#include "Components/PulseDot.h"

#include <cmath>
#include <numbers>

#include <gtkmm/snapshot.h>

#include "Components/Drawing.h"
#include "Styles/AppearanceScope.h"

namespace lumbra {

// The ring rests at the dot's own diameter, so each pulse starts from the dot's edge.
PulseDot::PulseDot(const DynamicColor& color, double size)
    : Glib::ObjectBase("LumbraPulseDot"),
      LayerGlyphView(LayerGlyph::Kind::ring(size), {color}, 1.5),
      color_(color),
      size_(size) {}

void PulseDot::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                             int& natural_baseline) const {
    // A dot of 8 asks for a square of 20.
    measureSquare(size_ * 2.5, minimum, natural, minimum_baseline, natural_baseline);
}

void PulseDot::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // With animations off this draws no ring, and the dot below still shows.
    LayerGlyphView::snapshot_vfunc(snapshot);
    auto color = AppearanceScope::resolve(*this, color_);
    cairo_t* cr = Drawing::context(snapshot, *this);
    Drawing::setSource(cr, color);
    cairo_arc(cr, get_width() / 2.0, get_height() / 2.0, size_ / 2, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_destroy(cr);
}

}  // namespace lumbra
