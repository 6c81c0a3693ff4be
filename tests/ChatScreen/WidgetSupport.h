#pragma once

// GTK for the chat screen's view tests: a private X display started once per test
// process, and real input through xdotool (pointer clicks and keys reach GTK as they do
// from a person).

#include <gdk/x11/gdkx.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bundle/LumbraDesign.h"
#include "ChatScreen/ChatScreenStyle.h"
#include "common/ChildProcess.h"
#include "common/Frames.h"
#include "common/TestSupport.h"

namespace lumbra::test {

class GtkSession {
public:
    // Starts the display and GTK on first use.
    static GtkSession& get() {
        static GtkSession session;
        return session;
    }
    const std::string& display() const { return display_.display(); }

private:
    TempDir dir_;
    VirtualDisplay display_;

    GtkSession() : display_(dir_.path()) {
        for (const auto& entry : display_.environment()) {
            auto split = entry.find('=');
            std::string name = entry.substr(0, split);
            if (name == "DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "GDK_BACKEND" ||
                name == "GSETTINGS_BACKEND" || name == "NO_AT_BRIDGE" || name == "GTK_A11Y")
                setenv(name.c_str(), entry.substr(split + 1).c_str(), 1);
        }
        gtk_init();
        Gtk::init_gtkmm_internals();
        LumbraDesign::start();
        ChatScreenStyle::install();
        // G_DEBUG makes criticals fatal in this process, read when GLib loaded. WebKit's
        // page processes would inherit it and die of their own criticals, leaving a page
        // that never loads; the programs a test starts still get it (environmentWith).
        givenDebug();
        g_unsetenv("G_DEBUG");
    }
};

// Shows `window` and waits until it is mapped and has drawn a frame.
inline bool present(Gtk::Window& window) {
    GtkSession::get();
    bool drawn = false;
    sigc::connection painted;
    window.present();
    bool shown = runLoopUntil([&] {
        if (!window.get_mapped()) return false;
        if (auto clock = window.get_frame_clock(); clock && !painted.connected()) {
            painted = clock->signal_paint().connect([&drawn] { drawn = true; });
            window.queue_draw();
        }
        return drawn;
    });
    painted.disconnect();
    return shown;
}

// Runs xdotool on the session's display; true when it succeeded.
inline bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess tool(argv, environmentWith({{"DISPLAY", GtkSession::get().display()}}));
    auto status = tool.waitFor(eventWait);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// xdotool's arguments that move the pointer to the point `at` of `widget`, by default
// its centre; none when it is not in a window.
inline std::vector<std::string> pointerTo(Gtk::Widget& widget, std::optional<graphene_point_t> at = std::nullopt) {
    auto* native = widget.get_native();
    if (!native) return {};
    graphene_point_t centre = at.value_or(graphene_point_t{float(widget.get_width()) / 2, float(widget.get_height()) / 2});
    graphene_point_t inNative;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native->gobj()), &centre, &inNative)) return {};
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native->gobj(), &dx, &dy);
    auto* surface = gtk_native_get_surface(native->gobj());
    int x = int(inNative.x + dx), y = int(inNative.y + dy);
    // xdotool waits for a move it syncs on, 15 seconds at most: a pointer already there
    // never moves.
    double atX = -1, atY = -1;
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_surface_get_display(surface)));
    bool there = pointer && gdk_surface_get_device_position(surface, pointer, &atX, &atY, nullptr) && int(atX) == x &&
                 int(atY) == y;
    std::vector<std::string> arguments = {"mousemove", "--sync", "--window",
                                          std::to_string(gdk_x11_surface_get_xid(surface)), std::to_string(x),
                                          std::to_string(y)};
    if (there) arguments.erase(arguments.begin() + 1);
    return arguments;
}

// Moves the pointer to the centre of `widget` and clicks `times` times, as a person does.
inline bool click(Gtk::Widget& widget, int times = 1) {
    auto arguments = pointerTo(widget);
    if (arguments.empty()) return false;
    arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(times), "--delay", "30", "1"});
    return xdotool(arguments);
}

// Turns the mouse wheel over the centre of `widget` by `notches`, downwards when positive.
inline bool wheel(Gtk::Widget& widget, int notches) {
    auto arguments = pointerTo(widget);
    if (arguments.empty() || notches == 0) return !arguments.empty();
    arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(std::abs(notches)), "--delay", "20",
                                       notches > 0 ? "5" : "4"});
    return xdotool(arguments);
}

// Sends keys ("ctrl+Return") or text to the window that has the keyboard.
inline bool pressKeys(const std::string& keys) { return xdotool({"key", "--delay", "30", keys}); }
inline bool typeText(const std::string& text) { return xdotool({"type", "--delay", "20", text}); }

// Emits a button's "clicked" in-process, for view tests that need no window.
inline void emitClicked(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// Iterates the main loop for a while, for a test that checks nothing after it; a check
// waits for its condition instead.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(300)) {
    auto until = std::chrono::steady_clock::now() + time;
    runLoopUntil([&] { return std::chrono::steady_clock::now() >= until; }, time + std::chrono::seconds(1));
}

// Where `widget` stands in `ancestor`.
inline graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& ancestor) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), ancestor.gobj(), &bounds)) graphene_rect_init(&bounds, -1, -1, 0, 0);
    return bounds;
}

// The first widget under `root`, in tree order, that `matches`.
template <typename T = Gtk::Widget>
T* findWidget(Gtk::Widget& root, const std::function<bool(T&)>& matches = [](T&) { return true; }) {
    if (auto* typed = dynamic_cast<T*>(&root); typed && matches(*typed)) return typed;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findWidget<T>(*child, matches)) return found;
    return nullptr;
}

}  // namespace lumbra::test
