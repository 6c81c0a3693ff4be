#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Icons/Iconoir.h"
#include "Styles/WidgetClass.h"

namespace lumbra {

// What a pane shows over its page when the page can't be what it should: a faint icon,
// a title saying why and a line of detail (the browser's page Lumbra ended, the canvas
// whose folder doesn't answer). Read out as it comes, as a status is.
class PaneNoticeView : public WidgetClass, public Gtk::Box {
public:
    PaneNoticeView(Iconoir icon, const std::string& title);

    // Says `detail`, plain text, below the title.
    void show(const std::string& detail);

    // The pieces, for tests.
    Gtk::Label& title() { return title_; }
    Gtk::Label& detail() { return detail_; }

private:
    Gtk::Label title_, detail_;
};

}  // namespace lumbra
