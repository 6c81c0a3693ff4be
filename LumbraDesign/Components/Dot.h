#pragma once

// A small filled circle, or a ring of 1.5 points drawn inside its bounds, in a colour
// token, `size` points across (8 unless told).

#include <gtkmm/widget.h>

#include "Styles/WidgetClass.h"
#include "Tokens/Color.h"
#include "Tokens/Size.h"

namespace lumbra {

class Dot : public WidgetClass, public Gtk::Widget {
public:
    explicit Dot(const DynamicColor& color, double size = Size::dot, bool hollow = false);

    const DynamicColor& color() const { return color_; }
    double size() const { return size_; }
    bool hollow() const { return hollow_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    DynamicColor color_;
    double size_;
    bool hollow_;
};

}  // namespace lumbra
