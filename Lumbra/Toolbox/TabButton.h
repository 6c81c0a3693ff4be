#pragma once

// One tab of the strip: its icon, title, the busy arc of a canvas at work and a close
// button that shows on the front tab and under the pointer. A click anywhere on it brings
// the tab to the front.

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include "Toolbox/ToolboxTab.h"

namespace lumbra {

class CanvasSession;
class SpinningArc;
class Toolbox;
class TokenLabel;

class TabButton : public Gtk::Box {
public:
    TabButton(Toolbox& toolbox, ToolboxTab tab);
    ~TabButton() override;

    const ToolboxTab& tab() const { return tab_; }
    // Follows the toolbox's front tab.
    void refresh();

private:
    Toolbox& toolbox_;
    ToolboxTab tab_;
    bool hovering_ = false;
    Gtk::Button select_;
    Gtk::Button close_;
    TokenLabel* title_ = nullptr;
    SpinningArc* arc_ = nullptr;
    sigc::connection busy_;
    sigc::connection sessionMade_;

    void followBusy(CanvasSession& session);
};

}  // namespace lumbra
