/*
 * Dresses a box around any content as a chip and switches its look with the selection. The
 * constructor sets what stays fixed, then leaves the text colour to the same setter that later
 * changes use.
 */
#include "Components/Chip.h"

#include "Components/GlassSurface.h"
#include "Tokens/Palette.h"

namespace lumbra {

// `selected_` starts as the opposite of the state asked for, so that the closing `setSelected`
// gets past its early return and adds the first colour class.
Chip::Chip(Gtk::Widget& content, const ChipStyle& style, bool selected, bool fillsWidth)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), style_(style), selected_(!selected) {
    add_css_class("chip");
    add_css_class(style.font.cssClass());
    set_size_request(-1, static_cast<int>(style.height));
    set_hexpand(fillsWidth);
    set_halign(fillsWidth ? Gtk::Align::FILL : Gtk::Align::START);
    set_valign(Gtk::Align::CENTER);
    content.set_hexpand(true);
    content.set_halign(Gtk::Align::CENTER);
    content.set_valign(Gtk::Align::CENTER);
    append(content);
    GlassSurface::apply(*this, selected ? GlassTone::selected : GlassTone::plain,
                        style.radius ? GlassShape::rounded(*style.radius) : GlassShape::capsule(), true);
    setSelected(selected);
}

DynamicColor Chip::textColor(const ChipStyle& style, bool selected) { return selected ? Palette::text : style.restText; }

void Chip::setSelected(bool selected) {
    if (selected == selected_) return;
    // The old class is named from the old state, so it has to go before `selected_` changes.
    remove_css_class(std::string("fg-") + textColor(style_, selected_).name);
    selected_ = selected;
    add_css_class(std::string("fg-") + textColor(style_, selected_).name);
    GlassSurface::setTone(*this, selected ? GlassTone::selected : GlassTone::plain);
}

}  // namespace lumbra
