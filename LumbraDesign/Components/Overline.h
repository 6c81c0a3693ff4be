#pragma once

// A small label in capitals (the full Unicode case mapping: "ß" becomes "SS") in the
// status-label font with half a point between letters. An empty text takes no room.

#include <string>

#include <gtkmm/label.h>

#include "Tokens/Color.h"

namespace lumbra {

class Overline : public Gtk::Label {
public:
    Overline(const std::string& text, const DynamicColor& color);
};

}  // namespace lumbra
