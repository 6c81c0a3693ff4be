#pragma once

// A named picture of the app for screenshots and for looking at a view by hand: the
// window it shows, at a fixed size, built from fixtures (never the person's data).

#include <functional>
#include <string>

#include <gtkmm/window.h>

namespace lumbra {

struct Scene {
    std::string name;  // as on the command line and in the file names: "type-and-icons"
    int width;
    int height;
    // Makes the scene's window (not yet shown). Runs once GTK and the design system are up.
    std::function<Gtk::Window*()> build;
    // For a scene that draws in another process (a web page): whether that has drawn by
    // now. The picture waits for it, at most a few seconds.
    std::function<bool()> ready = {};
};

}  // namespace lumbra
