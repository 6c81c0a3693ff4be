#pragma once

// Draws a spinner (its track the first colour, its arc the last) or a pulsing ring (the
// first colour) at the phase of the wall clock, redrawn each frame while it can be seen
// (see FrameTicker). With animations off it stands still: the arc at rest, no ring. It
// takes the size its container gives it, takes no clicks and is hidden from assistive
// technology.

#include <vector>

#include <gtkmm/widget.h>

#include "Components/FrameTicker.h"
#include "Components/LayerGlyph.h"
#include "Styles/WidgetClass.h"
#include "Tokens/Color.h"

namespace lumbra {

class LayerGlyphView : public WidgetClass, public Gtk::Widget {
public:
    LayerGlyphView(LayerGlyph::Kind kind, std::vector<DynamicColor> colors, double lineWidth);

    const LayerGlyph::Kind& kind() const { return kind_; }
    bool animating() const { return ticker_.running(); }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    LayerGlyph::Kind kind_;
    std::vector<DynamicColor> colors_;
    double lineWidth_;
    FrameTicker ticker_;
};

// A quarter arc turning on a circular track.
class SpinningArc : public LayerGlyphView {
public:
    SpinningArc(const DynamicColor& track, const DynamicColor& arc, double lineWidth);
};

// A ring that grows and fades again and again.
class PulsingRing : public LayerGlyphView {
public:
    PulsingRing(const DynamicColor& color, double diameter, double lineWidth);
};

}  // namespace lumbra
