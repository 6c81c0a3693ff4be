#pragma once

// The catalogue of the design system: one scrolling page of the colour tokens, type
// styles, spacing and radius scales, a sample of each component and the icon set, each
// under a section heading. A switch at the top chooses the appearance of the page's
// window (Auto, Light, Dark) without touching the desktop's. Its controls act only on
// its own state; its buttons and chips do nothing.

#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include "Styles/Appearance.h"
#include "Tokens/Color.h"
#include "Tokens/Typography.h"

namespace lumbra {

class SegmentSwitch;

class DesignGallery : public Gtk::ScrolledWindow {
public:
    DesignGallery();

    // The tokens the palette and type sections show, by display name, in order.
    static const std::vector<std::pair<std::string, DynamicColor>>& paletteList();
    static const std::vector<std::pair<std::string, FontToken>>& typeList();

    Appearance appearance() const { return appearance_; }
    // What choosing a segment of the header switch does.
    void setAppearance(Appearance appearance);
    Appearance segment() const { return segment_; }

private:
    void applyAppearance();
    Gtk::Widget& header();
    Gtk::Widget& section(const std::string& title, Gtk::Widget& content);
    Gtk::Widget& palette();
    Gtk::Widget& type();
    Gtk::Widget& spacing();
    Gtk::Widget& radius();
    Gtk::Widget& components();
    Gtk::Widget& icons();

    Appearance appearance_ = Appearance::system;
    Appearance segment_ = Appearance::light;
    SegmentSwitch* appearanceSwitch_ = nullptr;
};

}  // namespace lumbra
