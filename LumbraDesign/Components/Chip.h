#pragma once

// Any content made a chip: in the style's font, its text in `Palette.text` when
// selected and in the style's resting colour otherwise, 12 points of padding left and
// right, at least the style's height, on interactive glass (selected or plain) in a
// capsule or a rounded rectangle. With `fillsWidth` it stretches across the width it
// is offered; otherwise it is as wide as its content plus 24 points.

#include <gtkmm/box.h>

#include "Components/ChipStyle.h"

namespace lumbra {

class Chip : public Gtk::Box {
public:
    Chip(Gtk::Widget& content, const ChipStyle& style, bool selected = false, bool fillsWidth = false);

    bool selected() const { return selected_; }
    void setSelected(bool selected);
    // The text colour of a chip of `style` (selected or not).
    static DynamicColor textColor(const ChipStyle& style, bool selected);

private:
    ChipStyle style_;
    bool selected_;
};

}  // namespace lumbra
