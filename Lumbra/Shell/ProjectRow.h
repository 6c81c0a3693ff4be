#pragma once

// A project in the sidebar: its letter tile in the project's ink, its name (bold while
// it is the open project, on the field colour) and the most urgent status of its chats.
// A click selects it; its context menu shows the folder or removes the project.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "Shell/SidebarRows.h"
#include "Shell/StatusDot.h"

namespace lumbra {

class AppModel;

class ProjectRow : public Gtk::Button {
public:
    explicit ProjectRow(AppModel& model);

    void show(const SidebarRow& row);

private:
    AppModel& model_;
    Project project_;
    Gtk::Box content_;
    Gtk::Widget* tile_ = nullptr;
    Gtk::Label name_;
    StatusDot dot_;
};

}  // namespace lumbra
