/*
 * Moves the keyboard focus to a chosen widget once it can be drawn, then reports when the picture
 * may be taken. Both functions share one flag and time, so only one window can be followed at
 * once.
 */
#include "Scenes/SceneFocus.h"

#include <chrono>
#include <functional>

namespace lumbra::SceneFocus {

namespace {

std::chrono::steady_clock::time_point givenAt;
bool given = false;

Gtk::Widget* first(Gtk::Widget& at, const std::function<bool(Gtk::Widget&)>& matches) {
    if (matches(at)) return &at;
    for (auto* child = at.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = first(*child, matches)) return found;
    return nullptr;
}

}  // namespace

void whenShown(Gtk::Window& window, std::function<bool(Gtk::Widget&)> matches) {
    given = false;
    window.add_tick_callback([&window, matches = std::move(matches)](const Glib::RefPtr<Gdk::FrameClock>&) {
        auto* widget = first(window, matches);
        // Returning true keeps the callback for the next frame, which searches the tree afresh;
        // returning false ends it.
        if (!widget || !widget->is_drawable()) return true;
        widget->grab_focus();
        window.set_focus_visible(true);
        given = true;
        givenAt = std::chrono::steady_clock::now();
        return false;
    });
}

// The flag is tested first because the time means nothing until focus was given.
bool settled() { return given && std::chrono::steady_clock::now() - givenAt > std::chrono::milliseconds(500); }

}  // namespace lumbra::SceneFocus
