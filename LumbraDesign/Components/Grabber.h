#pragma once

// A small pill-shaped handle that acts as a button: a 36 × 5 capsule in the active
// border colour, centred in a band as wide as offered and at least 20 points high; the
// whole band takes the click. Its label is for assistive technology only.

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>

namespace lumbra {

class Grabber : public Gtk::Button {
public:
    static constexpr double width = 36;
    static constexpr double height = 5;

    Grabber(const std::string& label, std::function<void()> action);

private:
    Gtk::Box pill_;
};

}  // namespace lumbra
