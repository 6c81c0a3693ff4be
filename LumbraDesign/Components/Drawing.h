#pragma once

// What the widgets that draw themselves share: a cairo context over the widget's area
// (widened by `overflow` on every side for what reaches past it) and token colours as
// cairo sources.

#include <cairo.h>

#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

#include "Tokens/Color.h"

namespace lumbra::Drawing {

// The caller destroys the context when done.
cairo_t* context(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Gtk::Widget& widget, double overflow = 0);

void setSource(cairo_t* cr, Color color);

}  // namespace lumbra::Drawing
