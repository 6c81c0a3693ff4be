#pragma once

// A started chat of the open project in the sidebar: its status dot and title, on the
// control colour while it is the selected chat. A click selects it (nothing saved, no
// date changed); its context menu deletes it.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "Shell/SidebarRows.h"
#include "Shell/StatusDot.h"

namespace lumbra {

class AppModel;

class ChatRow : public Gtk::Button {
public:
    explicit ChatRow(AppModel& model);

    void show(const SidebarRow& row);

private:
    AppModel& model_;
    Chat chat_;
    Gtk::Box content_;
    StatusDot dot_;
    Gtk::Label title_;
};

}  // namespace lumbra
