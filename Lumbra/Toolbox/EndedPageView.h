#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Styles/WidgetClass.h"

namespace lumbra {

// What the browser pane shows in place of a page Lumbra ended because it raised
// dialogs without end: why it is gone, and its address.
class EndedPageView : public WidgetClass, public Gtk::Box {
public:
    EndedPageView();

    // Tells of the page at `url`.
    void show(const std::string& url);

    // The pieces, for tests.
    Gtk::Label& title() { return title_; }
    Gtk::Label& detail() { return detail_; }

private:
    Gtk::Label title_, detail_;
};

}  // namespace lumbra
