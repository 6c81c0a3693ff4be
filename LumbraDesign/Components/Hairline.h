#pragma once

// A one-point divider in the border colour: across its container when horizontal,
// along it when vertical.

#include <gtkmm/box.h>

namespace lumbra {

class Hairline : public Gtk::Box {
public:
    explicit Hairline(Gtk::Orientation axis = Gtk::Orientation::HORIZONTAL);

    // Draws a hairline along the top or bottom edge of `view`, inside it, without
    // changing its layout.
    enum class Edge { top, bottom };
    static void along(Gtk::Widget& view, Edge edge);
};

}  // namespace lumbra
