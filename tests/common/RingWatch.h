#pragma once

// What a window did as its keyboard moved, recorded then, for the tests of its ring.

#include <gtkmm/window.h>

#include <functional>
#include <vector>

#include "common/TestSupport.h"

namespace lumbra::test {

// Whether `shown` held at a moment the window's keyboard moved or its ring came or went,
// since the watch began: what the window did as the keyboard came, read then, and not
// how long GTK's ring lasts after it, which a loaded machine may outwait.
class RingWatch {
public:
    RingWatch(Gtk::Window& window, std::function<bool()> shown) : window_(window.gobj()), shown_(std::move(shown)) {
        auto look = G_CALLBACK(+[](RingWatch* self) { self->seen_ = self->seen_ || self->shown_(); });
        // After the window's other watchers, which decide what is drawn.
        for (const char* change : {"notify::focus-widget", "notify::focus-visible"})
            handlers_.push_back(g_signal_connect_data(window_, change, look, this, nullptr,
                                                      GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER)));
    }
    // The window shows its ring on `widget` or a control inside it.
    static std::function<bool()> on(Gtk::Window& window, Gtk::Widget& widget) {
        return [&window, &widget] {
            auto* focus = window.get_focus();
            return window.get_focus_visible() && focus && (focus == &widget || focus->is_ancestor(widget));
        };
    }
    // The window shows its ring on whatever control holds its keyboard.
    static std::function<bool()> onAControl(Gtk::Window& window) {
        return [&window] { return window.get_focus_visible() && holdsAControl(window); };
    }
    // The keyboard is on a control on screen: something a person can use by keys, not
    // nothing, a bare container or a control that has gone from view.
    static bool holdsAControl(Gtk::Window& window) {
        auto* focus = window.get_focus();
        return focus && focus->get_focusable() && focus->is_drawable() && focus->is_sensitive();
    }
    ~RingWatch() {
        for (auto handler : handlers_) g_signal_handler_disconnect(window_, handler);
    }
    RingWatch(const RingWatch&) = delete;
    RingWatch& operator=(const RingWatch&) = delete;

    bool seen() const { return seen_; }
    // Waits until it was seen: the ring may come as the key comes up, after the move.
    bool waitSeen() const {
        return runLoopUntil([this] { return seen_; });
    }

private:
    GtkWindow* window_;
    std::function<bool()> shown_;
    std::vector<gulong> handlers_;
    bool seen_ = false;
};

}  // namespace lumbra::test
