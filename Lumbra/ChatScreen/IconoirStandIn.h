#pragma once

#include <gtkmm/image.h>

// Stand-in for the design system's icon names and icon view until LumbraDesign lands.
namespace lumbra {
enum class Iconoir { check, clipboardCheck, cursorPointer, designNib, designPencil, notes, warningCircle, xmark };

inline Gtk::Widget* makeIcon(Iconoir, int size) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_pixel_size(size);
    image->set_from_icon_name("image-missing");
    return image;
}
}  // namespace lumbra
