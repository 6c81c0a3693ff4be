#pragma once

// A short caption on the accent glass in a capsule; it keeps its ideal size in any
// container.

#include <gtkmm/label.h>

namespace lumbra {

class Badge : public Gtk::Label {
public:
    explicit Badge(const Glib::ustring& text);
};

}  // namespace lumbra
