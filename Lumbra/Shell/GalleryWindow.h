#pragma once

// The "gallery" window: "Design Gallery", the design gallery as its whole content, at
// least 720 × 560. One at most: opening it again brings it forward; closing it ends it,
// so the next one starts afresh.

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include "Gallery/DesignGallery.h"

namespace lumbra {

class GalleryWindow : public Gtk::Window {
public:
    GalleryWindow();

    DesignGallery& gallery() { return gallery_; }

    // Shows the app's gallery window, making it when there is none.
    static void present(Gtk::Application& app);

private:
    DesignGallery gallery_;
};

}  // namespace lumbra
