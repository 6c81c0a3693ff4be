#pragma once

// A status told in one colour: a filled 8-point dot and a caption-sized label beside it.

#include <string>

#include <gtkmm/box.h>

#include "Tokens/Color.h"

namespace lumbra {

class StatusPill : public Gtk::Box {
public:
    StatusPill(const std::string& title, const DynamicColor& color);
};

}  // namespace lumbra
