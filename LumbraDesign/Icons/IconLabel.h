#pragma once

// A title with an icon before it; the icon takes no size of its own, so it follows the
// font the label is set in.

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Icons/IconImage.h"
#include "Tokens/Typography.h"

namespace lumbra {

class IconLabel : public Gtk::Box {
public:
    IconLabel(const std::string& title, Iconoir icon);

    // Sets the title and the icon in `font`: the icon is sized from the title's font, never
    // from the default one.
    void setFont(const FontToken& font);

    Gtk::Label& title() { return title_; }
    IconImage& icon() { return icon_; }

private:
    IconImage icon_;
    Gtk::Label title_;
};

}  // namespace lumbra
