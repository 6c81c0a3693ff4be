#pragma once

// Any content shown as a loading placeholder: its text and icons drawn as neutral
// blocks of their own size, its opacity pulsing slowly (a raised cosine from 1 down to
// 0.38 and back every 1.6 s, in step with every skeleton on screen), at most 30 redraws
// a second and none while the desktop turns animations off (then it rests at full
// opacity). Clicks go through it; assistive technology reads only its label.

#include <string>

#include <gtkmm/widget.h>

#include "Components/FrameTicker.h"
#include "Styles/WidgetClass.h"

namespace lumbra {

class SkeletonPulse : public WidgetClass, public Gtk::Widget {
public:
    static constexpr double period = 1.6;
    // The opacity at `seconds` since 2001.
    static double opacity(double seconds);

    SkeletonPulse(Gtk::Widget& content, const std::string& label);

    bool pulsing() const { return ticker_.running(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    static void redact(Gtk::Widget& widget);

    Gtk::Widget& content_;
    FrameTicker ticker_;
};

}  // namespace lumbra
