#pragma once

#include <functional>

#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace lumbra {

// The push button of cards, pane headers and start pages: a caption-sized capsule,
// amber when `prominent` (the one action its card expects), neutral otherwise, grey
// while it or a container around it is insensitive. Its accessible name is its title.
class CardButton : public Gtk::Button {
public:
    CardButton(const Glib::ustring& title, bool prominent, std::function<void()> action);

    bool isProminent() const { return prominent_; }

private:
    bool prominent_;
    std::function<void()> action_;
};

}  // namespace lumbra
