#pragma once

// The three columns of the main window side by side, from the leading edge: the
// sidebar at 248 points, a hairline, the chat column, a hairline and the toolbox column.
// The chat and toolbox columns share what the sidebar leaves: the toolbox takes half of
// it within 360 to 600 points and the chat column the rest (at least 380 points in a
// window of the minimum width). With the toolbox full screen only the toolbox column
// shows, 80 points from the leading edge (the strip there holds the window's controls),
// as wide as the window allows.

#include <gtkmm/widget.h>

#include "Styles/WidgetClass.h"

namespace lumbra {

class MainColumns : public WidgetClass, public Gtk::Widget {
public:
    struct Widths {
        double leading;  // the strip before the toolbox column in full screen
        double sidebar;
        double hairline;
        double chat;
        double toolbox;

        friend bool operator==(const Widths&, const Widths&) = default;
    };

    static constexpr double sidebarWidth = 248;
    static constexpr double chatMinimum = 380;
    static constexpr double toolboxMinimum = 360;
    static constexpr double toolboxMaximum = 600;
    static constexpr double fullScreenLeading = 80;

    // The columns' widths in a window `width` points wide.
    static Widths widths(double width, bool toolboxFullScreen);
    // The least width the columns take.
    static double minimumWidth(bool toolboxFullScreen);

    // The children, managed by the caller; `leading` shows only in full screen.
    MainColumns(Gtk::Widget& sidebar, Gtk::Widget& chat, Gtk::Widget& toolbox, Gtk::Widget& leading);

    bool toolboxFullScreen() const { return fullScreen_; }
    void setToolboxFullScreen(bool on);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& sidebar_;
    Gtk::Widget& firstHairline_;
    Gtk::Widget& chat_;
    Gtk::Widget& secondHairline_;
    Gtk::Widget& toolbox_;
    Gtk::Widget& leading_;
    bool fullScreen_ = false;
};

}  // namespace lumbra
