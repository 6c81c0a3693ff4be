#pragma once

// The strip over the toolbox column: the open tabs in order, in a scroller that never
// shows its bars, then the add menu. Follows the toolbox's tabs and front tab.

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

namespace lumbra {

class TabButton;
class Toolbox;

class TabStrip : public Gtk::Box {
public:
    explicit TabStrip(Toolbox& toolbox);
    ~TabStrip() override;

    // The buttons of the open tabs, in order.
    std::vector<TabButton*> buttons();

private:
    Toolbox& toolbox_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 2};
    sigc::connection tabs_;
    sigc::connection front_;

    void rebuild();
    void refresh();
};

}  // namespace lumbra
