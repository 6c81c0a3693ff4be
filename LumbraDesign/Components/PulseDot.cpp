#include "Components/PulseDot.h"

#include <cmath>
#include <numbers>

#include <gtkmm/snapshot.h>

#include "Styles/AppearanceScope.h"

namespace lumbra {

PulseDot::PulseDot(const DynamicColor& color, double size)
    : Glib::ObjectBase("LumbraPulseDot"),
      LayerGlyphView(LayerGlyph::Kind::ring(size), {color}, 1.5),
      color_(color),
      size_(size) {}

void PulseDot::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                             int& natural_baseline) const {
    minimum = natural = static_cast<int>(std::ceil(size_ * 2.5));
    minimum_baseline = natural_baseline = -1;
}

void PulseDot::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    LayerGlyphView::snapshot_vfunc(snapshot);
    auto color = AppearanceScope::resolve(*this, color_);
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.opacity);
    cairo_arc(cr, get_width() / 2.0, get_height() / 2.0, size_ / 2, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_destroy(cr);
}

}  // namespace lumbra
