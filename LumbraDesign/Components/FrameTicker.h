#pragma once

// Redraws an animated widget while its animation can be seen, and never otherwise: only
// while it is mapped, at least partly inside every scrolled window around it, and the
// desktop allows animations (gtk-enable-animations). At rest nothing wakes the main
// loop on its behalf.

#include <chrono>
#include <functional>
#include <vector>

#include <gdkmm/frameclock.h>
#include <gtkmm/widget.h>
#include <sigc++/connection.h>

namespace lumbra {

class FrameTicker {
public:
    // With no interval the widget is redrawn on every frame of its frame clock;
    // otherwise at most once per interval.
    explicit FrameTicker(Gtk::Widget& widget, std::chrono::milliseconds interval = std::chrono::milliseconds(0));
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    // Whether the widget is being redrawn now.
    bool running() const { return tick_ != 0 || timer_.connected(); }
    // Whether animations may run at all (the desktop's setting).
    static bool animationsEnabled();
    // Checks again whether the widget can be seen; owners call it when their size changes.
    void update();

private:
    bool visible() const;
    void updateAfterLayout();
    void disconnectAfterPaint();
    void start();
    void stop();
    void watch();
    void unwatch();
    void release();

    Gtk::Widget& widget_;
    std::chrono::milliseconds interval_;
    guint tick_ = 0;
    sigc::connection timer_;
    Glib::RefPtr<Gdk::FrameClock> afterPaintClock_;
    gulong afterPaint_ = 0;
    std::vector<sigc::connection> watched_;
    sigc::connection map_, unmap_, settings_, destroy_;
};

}  // namespace lumbra
