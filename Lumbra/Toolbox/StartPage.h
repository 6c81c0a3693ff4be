#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>

namespace lumbra {

// What the browser shows before its first page: a globe, a title, a hint and one
// button per usual local dev-server port, each opening its port.
class StartPage : public Gtk::Box {
public:
    explicit StartPage(std::function<void(const std::string& port)> open);

    // The first dev server's button, where the keyboard starts on this page.
    Gtk::Widget& firstControl() { return *first_; }

private:
    std::function<void(const std::string&)> open_;
    Gtk::Widget* first_ = nullptr;
};

}  // namespace lumbra
