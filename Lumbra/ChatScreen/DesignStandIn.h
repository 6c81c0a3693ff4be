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

// Light token values until the design system's generated sheet is there.
inline const char* standInColors() {
    return "@define-color lumbra_ground #f7f6f3; @define-color lumbra_surface #ffffff; @define-color lumbra_control #e6e4df;"
           "@define-color lumbra_border #e4e2dd; @define-color lumbra_text #16181b; @define-color lumbra_textSecondary #4a5058;"
           "@define-color lumbra_textMuted #6b7179; @define-color lumbra_textFaint #8a9099; @define-color lumbra_textDisabled #b4b8bd;"
           "@define-color lumbra_amber #f0b341; @define-color lumbra_amberGround #fbf1da; @define-color lumbra_blue #5b9cf6;"
           "@define-color lumbra_teal #3dbfa8; @define-color lumbra_danger #e5676b; @define-color lumbra_onAccent #0f1113;";
}
}  // namespace lumbra
