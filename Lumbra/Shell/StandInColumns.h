#pragma once

// What the chat and toolbox columns show until the chat screen and the toolbox panes
// are hosted in the main window: a chat's title, and the toolbox's empty states.

#include <memory>

#include <gtkmm/widget.h>

#include "Agent/ChatMirror.h"

namespace lumbra {

class AppModel;

namespace StandInColumns {

// The selected chat's title, kept current from its mirror.
Gtk::Widget* chatView(std::shared_ptr<ChatMirror> run);

// "Add a project to use its toolbox" without a selected project; with one, "No canvas
// yet" and its "New Canvas" button, or the front tab's name.
Gtk::Widget* toolboxColumn(AppModel& model);

}  // namespace StandInColumns

}  // namespace lumbra
