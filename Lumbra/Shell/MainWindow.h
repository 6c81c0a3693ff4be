#pragma once

#include <gtkmm.h>

namespace lumbra {

// The app's main window.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow();
};

}  // namespace lumbra
