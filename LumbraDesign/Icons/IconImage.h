#pragma once

// One icon of the design set drawn as a template: only its shape is used, painted in
// the widget's current CSS colour (GTK's symbolic recolouring would fill the strokes).
// Its square edge is the given size, or else follows the widget's font: (points × 4) ÷ 3,
// rounded to the nearest whole point. Hidden from assistive technology.

#include <optional>

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

#include "Icons/Iconoir.h"
#include "Styles/WidgetClass.h"
#include "Tokens/Color.h"

namespace lumbra {

class IconImage : public WidgetClass, public Gtk::Widget {
public:
    explicit IconImage(Iconoir icon, std::optional<double> size = std::nullopt);

    Iconoir icon() const { return icon_; }
    void setIcon(Iconoir icon);
    std::optional<double> size() const { return size_; }

    // The edge for a font of `points`, halves rounded away from zero: 13 gives 17.
    static double edgeFor(double points);
    // The edge this widget lays itself out at now.
    double edge() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Iconoir icon_;
    std::optional<double> size_;
    // The last painted texture and what it was painted for.
    Glib::RefPtr<Gdk::Texture> texture_;
    int texturePixels_ = 0;
    Color textureColor_;
};

}  // namespace lumbra
