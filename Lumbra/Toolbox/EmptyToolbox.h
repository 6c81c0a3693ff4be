#pragma once

// The toolbox column's content while no tab is in front: "No canvas yet" and a button
// that makes one.

#include <gtkmm/box.h>

namespace lumbra {

class Toolbox;

class EmptyToolbox : public Gtk::Box {
public:
    explicit EmptyToolbox(Toolbox& toolbox);
};

}  // namespace lumbra
