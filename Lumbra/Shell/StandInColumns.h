#pragma once

// What the toolbox column shows until the toolbox panes are hosted in the main window:
// the toolbox's empty states.


#include <gtkmm/widget.h>


namespace lumbra {

class AppModel;

namespace StandInColumns {

// "Add a project to use its toolbox" without a selected project; with one, "No canvas
// yet" and its "New Canvas" button, or the front tab's name.
Gtk::Widget* toolboxColumn(AppModel& model);

}  // namespace StandInColumns

}  // namespace lumbra
