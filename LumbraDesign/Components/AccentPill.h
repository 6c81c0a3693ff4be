#pragma once

// Any content on interactive accent glass in a capsule at least `height` points high,
// in a place at least 44 points high.

#include <gtkmm/box.h>

namespace lumbra {

class AccentPill : public Gtk::Box {
public:
    AccentPill(Gtk::Widget& content, double height);

    Gtk::Box& pill() { return pill_; }

private:
    Gtk::Box pill_;
};

}  // namespace lumbra
