#pragma once

// A picture in a fixed frame: it fills the frame whole, scaled to cover it and cropped
// at the sides that stick out, clipped to the frame's rounded corners. The frame's size
// is its size whatever the picture's, so the picture never stretches what holds it.

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

#include "Styles/WidgetClass.h"

namespace lumbra {

class ChipThumbnail : public WidgetClass, public Gtk::Widget {
public:
    ChipThumbnail(Glib::RefPtr<Gdk::Texture> texture, int width, int height, double radius);

    // Where a picture `imageWidth` × `imageHeight` is drawn to cover a frame `width` ×
    // `height` at its origin: scaled to the larger of the two ratios and centred.
    struct Placement {
        double x, y, width, height;
        bool operator==(const Placement&) const = default;
    };
    static Placement cover(double width, double height, double imageWidth, double imageHeight);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Glib::RefPtr<Gdk::Texture> texture_;
    int width_;
    int height_;
    double radius_;
};

}  // namespace lumbra
