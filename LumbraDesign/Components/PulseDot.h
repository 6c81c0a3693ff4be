#pragma once

// A status dot with a ring that keeps pulsing out of it, in step with every other pulse
// on screen. Its frame is 2.5 times the dot, so the grown ring (2.4 times) stays inside.
// Hidden from assistive technology: the row around it tells the state.

#include "Components/LayerGlyphView.h"
#include "Tokens/Size.h"

namespace lumbra {

class PulseDot : public LayerGlyphView {
public:
    static constexpr double period = LayerGlyph::pulsePeriod;
    // The pulse's eased progress at `seconds` since 2001 (see LayerGlyph).
    static double ringProgress(double seconds) { return LayerGlyph::pulseProgress(seconds); }

    explicit PulseDot(const DynamicColor& color, double size = Size::dot);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    DynamicColor color_;
    double size_;
};

}  // namespace lumbra
