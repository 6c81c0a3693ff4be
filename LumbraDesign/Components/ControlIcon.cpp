/*
 * Shows a symbol inside a circle that the control parents, measures and places itself, without a
 * layout manager's help. The control reports a fixed square whatever the circle needs, and
 * allocation then centres the circle on it. Tint is a style class on the control, and the glass
 * follows its sensitivity.
 */
#include "Components/ControlIcon.h"

#include "Components/GlassSurface.h"
#include "Icons/SymbolIcon.h"
#include "Tokens/Size.h"

namespace lumbra {

namespace {
const WidgetClass::Info info{"control-icon", GTK_ACCESSIBLE_ROLE_GROUP};
}

ControlIcon::ControlIcon(const std::string& systemImage, IconSize size, Pango::Weight, DynamicColor tint,
                         std::optional<GlassTone> glass, double diameter)
    : Glib::ObjectBase("LumbraControlIcon"),
      WidgetClass(info),
      tint_(tint),
      diameter_(diameter),
      hasGlass_(glass.has_value()) {
    // Icons are drawn strokes of one weight; the symbol's weight has nothing to change.
    if (auto icon = symbolIcon(systemImage)) {
        // A name without an icon leaves `symbol_` empty, and the control keeps its size with an
        // empty circle.
        symbol_.emplace(*icon, IconImage::edgeFor(Typography::points(size)));
        symbol_->set_halign(Gtk::Align::CENTER);
        symbol_->set_valign(Gtk::Align::CENTER);
        symbol_->set_hexpand(true);
        circle_.append(*symbol_);
    }
    add_css_class(std::string("fg-") + tint_.name);
    // A fixed 44-point square: it never stretches into the room it is offered.
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    circle_.set_parent(*this);
    if (glass) {
        GlassSurface::apply(circle_, *glass, GlassShape::circle(), is_sensitive());
        // `is_sensitive` also counts the parents' state, so disabling a surrounding container
        // reaches the glass through this signal too.
        signal_state_flags_changed().connect(
            [this](Gtk::StateFlags) { GlassSurface::setInteractive(circle_, is_sensitive()); });
    }
}

// The circle was attached with `set_parent`, not by a container, so it must be detached by hand
// before the control is finalized.
ControlIcon::~ControlIcon() { circle_.unparent(); }

void ControlIcon::setTint(const DynamicColor& tint) {
    remove_css_class(std::string("fg-") + tint_.name);
    tint_ = tint;
    add_css_class(std::string("fg-") + tint_.name);
}

Gtk::SizeRequestMode ControlIcon::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ControlIcon::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                int& natural_baseline) const {
    // The circle's own size doesn't count: the control always takes the 44-point square.
    measureSquare(Size::hitTarget, minimum, natural, minimum_baseline, natural_baseline);
}

void ControlIcon::size_allocate_vfunc(int width, int height, int) {
    int ignored;
    // GTK expects a widget to be measured before it is allocated; the results themselves aren't
    // needed.
    circle_.measure(Gtk::Orientation::HORIZONTAL, -1, ignored, ignored, ignored, ignored);
    int side = static_cast<int>(diameter_);
    // A circle larger than the square gets a negative offset: 56 across in 44 starts at (44 - 56)
    // / 2 = -6 and reaches 6 points past each side.
    Gtk::Allocation allocation((width - side) / 2, (height - side) / 2, side, side);
    circle_.size_allocate(allocation, -1);
}

}  // namespace lumbra
