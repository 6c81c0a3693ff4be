#pragma once

// The first row of the open project's chat list: "New chat", with its menu shortcut as a
// reminder (the row itself handles no keys).

#include <gtkmm/button.h>

namespace lumbra {

class AppModel;

class NewChatRow : public Gtk::Button {
public:
    explicit NewChatRow(AppModel& model);
};

}  // namespace lumbra
