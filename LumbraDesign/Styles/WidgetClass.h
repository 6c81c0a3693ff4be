#pragma once

// Gives a custom widget type its CSS name and accessible role, once, when GLib makes
// its class, and lets its children go when it is disposed. A widget derives from WidgetClass before Gtk::Widget (or a widget class)
// and names its type:
//   Dot() : Glib::ObjectBase("LumbraDot"), WidgetClass(info), Gtk::Widget() {}
// with `info` a static WidgetClass::Info.

#include <glibmm/extraclassinit.h>
#include <gtk/gtk.h>

namespace lumbra {

class WidgetClass : public Glib::ExtraClassInit {
public:
    struct Info {
        const char* cssName;
        GtkAccessibleRole role;
    };

    // A measure of a square `side` points across, the same both ways, without baseline.
    static void measureSquare(double side, int& minimum, int& natural, int& minimumBaseline, int& naturalBaseline);

protected:
    explicit WidgetClass(const Info& info);
};

}  // namespace lumbra
