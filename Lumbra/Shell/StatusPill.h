#pragma once

// A status told in one hue: a filled 8-point dot in `color` and a caption-sized label
// beside it in `textColor`, the hue's shade for text.

#include <string>

#include <gtkmm/box.h>

#include "Tokens/Color.h"

namespace lumbra {

class StatusPill : public Gtk::Box {
public:
    StatusPill(const std::string& title, const DynamicColor& color, const DynamicColor& textColor);
};

}  // namespace lumbra
