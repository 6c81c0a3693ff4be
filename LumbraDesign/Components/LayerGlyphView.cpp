/*
 * Draws a spinner or a pulsing ring with cairo from nothing but the current time, so no animation
 * state is stored between frames. The ticker member drives the redraws, and each snapshot asks
 * LayerGlyph for the angle, or the scale and opacity, of that moment. Colours are resolved while
 * drawing, so a change of appearance needs no more than a redraw. The two small subclasses only
 * choose the kind and the colours.
 */
#include "Components/LayerGlyphView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtkmm/snapshot.h>

#include "Components/Drawing.h"
#include "Styles/AppearanceScope.h"

namespace lumbra {

namespace {

const WidgetClass::Info info{"layer-glyph", GTK_ACCESSIBLE_ROLE_PRESENTATION};

}  // namespace

LayerGlyphView::LayerGlyphView(LayerGlyph::Kind kind, std::vector<DynamicColor> colors, double lineWidth)
    : Glib::ObjectBase("LumbraLayerGlyph"),
      WidgetClass(info),
      kind_(kind),
      colors_(std::move(colors)),
      lineWidth_(lineWidth),
      ticker_(*this) {
    set_can_target(false);
    AppearanceScope::changed().connect(sigc::mem_fun(*this, &LayerGlyphView::queue_draw));
}

void LayerGlyphView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                   int& natural_baseline) const {
    // The glyph asks for no room, so a container or a size request has to give it some; -1 means
    // that it has no baseline.
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

void LayerGlyphView::size_allocate_vfunc(int, int, int) { ticker_.update(); }

void LayerGlyphView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    double w = get_width(), h = get_height();
    // The colours are read with front() and back(), which need at least one entry; with a single
    // colour a spinner's track and arc share it.
    if (w <= 0 || h <= 0 || colors_.empty()) return;
    bool still = !FrameTicker::animationsEnabled();
    double t = LayerGlyph::now();
    // A grown ring reaches past the frame: draw over the whole area it can cover.
    double reach = kind_.pulse ? std::max(0.0, kind_.diameter * 2.4 + lineWidth_ * 2.4 - std::min(w, h)) / 2 : lineWidth_;
    // The line width counts 2.4 times as well, because the stroke grows with the ring. A ring of 8
    // with a line of 1.5 in a frame of 20 reaches (19.2 + 3.6 - 20) / 2 = 1.4 past each side.
    cairo_t* cr = Drawing::context(snapshot, *this, reach);
    cairo_set_line_width(cr, lineWidth_);
    if (!kind_.pulse) {
        // The track: the ellipse filling the frame; the arc: a quarter of the circle of
        // the smaller side, from 3 to 6 o'clock, turned about the centre.
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        // The path survives the restore but the uneven scale does not, so the track is stroked
        // with a line of even width.
        cairo_restore(cr);
        Drawing::setSource(cr, AppearanceScope::resolve(*this, colors_.front()));
        cairo_stroke(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_rotate(cr, still ? 0 : LayerGlyph::spinnerAngle(t));
        cairo_arc(cr, 0, 0, std::min(w, h) / 2, 0, std::numbers::pi / 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        Drawing::setSource(cr, AppearanceScope::resolve(*this, colors_.back()));
        cairo_stroke(cr);
    } else if (!still) {
        double scale = LayerGlyph::pulseScale(t);
        cairo_translate(cr, w / 2, h / 2);
        // This scale stays in force for the stroke, so the line thickens with the ring.
        cairo_scale(cr, scale, scale);
        cairo_arc(cr, 0, 0, kind_.diameter / 2, 0, 2 * std::numbers::pi);
        Drawing::setSource(cr, AppearanceScope::resolve(*this, colors_.front()).withOpacity(LayerGlyph::pulseOpacity(t)));
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
}

// Glib::ObjectBase is a virtual base, so the name given by the most derived class is used and the
// one in LayerGlyphView's constructor is passed over.
SpinningArc::SpinningArc(const DynamicColor& track, const DynamicColor& arc, double lineWidth)
    : Glib::ObjectBase("LumbraSpinningArc"), LayerGlyphView(LayerGlyph::Kind::spinner(), {track, arc}, lineWidth) {}

PulsingRing::PulsingRing(const DynamicColor& color, double diameter, double lineWidth)
    : Glib::ObjectBase("LumbraPulsingRing"), LayerGlyphView(LayerGlyph::Kind::ring(diameter), {color}, lineWidth) {}

}  // namespace lumbra
