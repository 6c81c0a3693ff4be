#pragma once

// A title with an icon before it; the icon takes no size of its own, so it follows the
// font the label is set in.

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Icons/IconImage.h"

namespace lumbra {

class IconLabel : public Gtk::Box {
public:
    IconLabel(const std::string& title, Iconoir icon);

    Gtk::Label& title() { return title_; }
    IconImage& icon() { return icon_; }

private:
    IconImage icon_;
    Gtk::Label title_;
};

}  // namespace lumbra
