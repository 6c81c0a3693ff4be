/*
 * Opens cairo contexts on a widget's snapshot and sets colours, opacity included, as their source.
 */
#include "Components/Drawing.h"

namespace lumbra::Drawing {

cairo_t* context(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Gtk::Widget& widget, double overflow) {
    graphene_rect_t bounds;
    // The origin stays at the widget's corner: an overflow of 4 around a 20-point square covers -4
    // to 24.
    graphene_rect_init(&bounds, static_cast<float>(-overflow), static_cast<float>(-overflow),
                       static_cast<float>(widget.get_width() + 2 * overflow),
                       static_cast<float>(widget.get_height() + 2 * overflow));
    return gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
}

void setSource(cairo_t* cr, Color color) { cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.opacity); }

}  // namespace lumbra::Drawing
