#pragma once

#include <string>

#include <gtkmm/box.h>

#include "Icons/Iconoir.h"

namespace lumbra::PaneStyle {

// The style sheet of the canvas and plan panes: their headers, plain icon buttons and
// the canvas's floating bars. Installed once, by the first pane made.
std::string sheet();
void install();
// A pane's header row, `height` points high, starting with its kind's icon drawn in
// the colour class `iconClass`.
Gtk::Box& headerRow(Iconoir icon, const char* iconClass, int height);

}  // namespace lumbra::PaneStyle
