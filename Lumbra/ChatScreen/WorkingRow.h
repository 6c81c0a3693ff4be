#pragma once

#include <gtkmm/box.h>

namespace lumbra {

// The live tail while a turn works with nothing to show yet: a turning arc and
// "Working…".
class WorkingRow : public Gtk::Box {
public:
    WorkingRow();
};

}  // namespace lumbra
