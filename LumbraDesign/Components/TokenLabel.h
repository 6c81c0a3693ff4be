#pragma once

// A line of text in a font token and a colour token, aligned to the leading edge.

#include <string>

#include <gtkmm/label.h>

#include "Tokens/Color.h"
#include "Tokens/Typography.h"

namespace lumbra {

class TokenLabel : public Gtk::Label {
public:
    TokenLabel(const std::string& text, const FontToken& font, const DynamicColor& color);
};

}  // namespace lumbra
