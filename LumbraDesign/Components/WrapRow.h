#pragma once

// A container that lays its children out in rows (see WrapRowPlacement), as tall as its
// rows need for the width it gets (height-for-width). A child wider than the row is
// measured again at the row's width; if it still answers wider it overflows to the
// right. Nothing is cached between passes.

#include <vector>

#include <gtkmm/widget.h>

#include "Components/WrapRowPlacement.h"
#include "Styles/WidgetClass.h"

namespace lumbra {

class WrapRow : public WidgetClass, public Gtk::Widget {
public:
    WrapRow(double spacing, double lineSpacing);

    void append(Gtk::Widget& child);
    void remove(Gtk::Widget& child);
    std::vector<Gtk::Widget*> children() const;

    double spacing() const { return spacing_; }
    double lineSpacing() const { return lineSpacing_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    // Each child's size for an available width.
    std::vector<WrapRowPlacement::SizeF> measureChildren(double width) const;

    double spacing_, lineSpacing_;
};

}  // namespace lumbra
