#pragma once

#include <gtkmm/box.h>

#include "Icons/Iconoir.h"

namespace lumbra {

// What a pane shows in place of its page (the browser's start page, the word of a page
// Lumbra ended): `area` on the ground, filling the pane, with a column centred in it
// that starts with the faint `icon`. The column, for the rest of what is said.
Gtk::Box& paneNotice(Gtk::Box& area, Iconoir icon);

}  // namespace lumbra
