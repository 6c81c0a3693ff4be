#pragma once

// An icon over a caption in the middle of all the room it gets: the toolbox column
// without a selected project, and the tabs whose pane is not there yet.

#include <gtkmm/box.h>

#include "Icons/Iconoir.h"

namespace lumbra {

class Placeholder : public Gtk::Box {
public:
    Placeholder(const std::string& title, Iconoir icon);
};

}  // namespace lumbra
