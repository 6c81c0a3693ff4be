#pragma once

// The round icon of a toolbar-style control: a symbol at one of the three icon sizes,
// tinted, optionally on a circle of glass `diameter` across, always taking a 44 × 44
// square that answers the pointer over its whole area (a larger circle overflows it).
// Its glass stops being interactive while the control is insensitive. It has no
// action of its own.

#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include "Components/GlassTone.h"
#include "Styles/WidgetClass.h"
#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

class ControlIcon : public WidgetClass, public Gtk::Widget {
public:
    explicit ControlIcon(const std::string& systemImage, IconSize size = IconSize::regular,
                         Pango::Weight weight = Pango::Weight::SEMIBOLD, DynamicColor tint = Palette::text,
                         std::optional<GlassTone> glass = std::nullopt, double diameter = 44);
    ~ControlIcon() override;

    const DynamicColor& tint() const { return tint_; }
    void setTint(const DynamicColor& tint);
    double diameter() const { return diameter_; }
    // The circle (the glass when there is some) and the symbol in it.
    Gtk::Box& circle() { return circle_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    DynamicColor tint_;
    double diameter_;
    bool hasGlass_;
    Gtk::Box circle_;
    std::optional<IconImage> symbol_;
};

}  // namespace lumbra
