#pragma once

// The strip over the toolbox column: the open tabs in order, in a scroller that never
// shows its bars and keeps the front tab in view, then the add menu. Follows the
// toolbox's tabs and front tab, and keeps clear of the window's own buttons where they
// lie over its end. Tab goes through the tabs in their order, then the add menu.

#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>

#include "Components/SideScroller.h"

namespace lumbra {

class TabButton;
class Toolbox;

class TabStrip : public Glib::ExtraClassInit, public Gtk::Box {
public:
    explicit TabStrip(Toolbox& toolbox);
    ~TabStrip() override;

    // The buttons of the open tabs, in order.
    std::vector<TabButton*> buttons();
    const SideScroller& scroller() const { return scroller_; }

private:
    Toolbox& toolbox_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 2};
    SideScroller scroller_{row_, {.takesUprightScroll = true}};
    sigc::connection tabs_;
    sigc::connection front_;

    void rebuild();
    void refresh();
};

}  // namespace lumbra
