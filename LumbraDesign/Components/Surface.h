#pragma once

// A colour fill in a shape with a 1-point outline of another colour. Both colours are
// palette tokens (the classes "bg-<token>" and "border-<token>").

#include <gtkmm/widget.h>

#include "Components/GlassSurface.h"
#include "Tokens/Color.h"

namespace lumbra::Surface {

void apply(Gtk::Widget& widget, const DynamicColor& fill, const DynamicColor& border, GlassShape shape);

}  // namespace lumbra::Surface
