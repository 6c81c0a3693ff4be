/*
 * Draws a dot or a ring with cairo in the middle of whatever area the widget is given. The colour
 * is kept as a token and resolved at each drawing, so it fits the appearance of that moment.
 */
#include "Components/Dot.h"

#include <cmath>

#include <gtkmm/snapshot.h>

#include "Components/Drawing.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/Stroke.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"dot", GTK_ACCESSIBLE_ROLE_PRESENTATION};
}

Dot::Dot(const DynamicColor& color, double size, bool hollow)
    : Glib::ObjectBase("LumbraDot"), WidgetClass(info), color_(color), size_(size), hollow_(hollow) {
    // A change of appearance doesn't alter the token, so the redraw has to be asked for. The
    // connection ends with the widget, as `mem_fun` tracks it.
    AppearanceScope::changed().connect(sigc::mem_fun(*this, &Dot::queue_draw));
}

void Dot::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                        int& natural_baseline) const {
    measureSquare(size_, minimum, natural, minimum_baseline, natural_baseline);
}

void Dot::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    auto color = AppearanceScope::resolve(*this, color_);
    cairo_t* cr = Drawing::context(snapshot, *this);
    Drawing::setSource(cr, color);
    double radius = size_ / 2;
    if (hollow_) {
        // The ring lies inside the bounds: its outer edge is the dot's size.
        cairo_set_line_width(cr, Stroke::emphasis);
        // A stroke spreads to both sides of its path: at size 8 and width 1.5 the path's radius is
        // 3.25 and the ring covers 2.5 to 4.
        cairo_arc(cr, get_width() / 2.0, get_height() / 2.0, radius - Stroke::emphasis / 2, 0, 2 * M_PI);
        cairo_stroke(cr);
    } else {
        cairo_arc(cr, get_width() / 2.0, get_height() / 2.0, radius, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
}

}  // namespace lumbra
