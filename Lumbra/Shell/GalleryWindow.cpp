/*
 * Keeps at most one gallery window in a static pointer, which is emptied after the window hides.
 */
#include "Shell/GalleryWindow.h"

#include <memory>

#include <glibmm/main.h>

namespace lumbra {

GalleryWindow::GalleryWindow() {
    set_title("Design Gallery");
    add_css_class("lumbra-ground");
    set_default_size(980, 760);
    // The content's minimum is the window's minimum.
    gallery_.set_size_request(720, 560);
    set_child(gallery_);
}

void GalleryWindow::present(Gtk::Application& app) {
    static std::unique_ptr<GalleryWindow> window;
    if (!window) {
        window = std::make_unique<GalleryWindow>();
        window->set_hide_on_close(true);
        // Closing only hides the window; destroying it waits for idle, since doing so here would
        // delete it during its own signal.
        window->signal_hide().connect([] { Glib::signal_idle().connect_once([] { window.reset(); }); });
        app.add_window(*window);
    }
    // Qualified because the static `present` hides the inherited one.
    window->Gtk::Window::present();
}

}  // namespace lumbra
