#include "Components/QuietTooltips.h"

#include <gtkmm/togglebutton.h>

namespace lumbra::QuietTooltips {

namespace {

// Marks a widget whose tooltip was silenced, to be given back.
constexpr const char* quietedKey = "lumbra-quieted-tooltip";
// On a window: how many of its menus are open. On a widget that silenced one: the window.
constexpr const char* openMenusKey = "lumbra-open-menus";
constexpr const char* quietedWindowKey = "lumbra-quieted-window";

void setTree(GtkWidget* widget, bool quiet) {
    bool quieted = g_object_get_data(G_OBJECT(widget), quietedKey) != nullptr;
    if (quiet && gtk_widget_get_has_tooltip(widget)) {
        g_object_set_data(G_OBJECT(widget), quietedKey, GINT_TO_POINTER(1));
        gtk_widget_set_has_tooltip(widget, false);
    } else if (!quiet && quieted) {
        g_object_set_data(G_OBJECT(widget), quietedKey, nullptr);
        gtk_widget_set_has_tooltip(widget, true);
    }
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        setTree(child, quiet);
}

}  // namespace

void setQuiet(Gtk::Widget& widget, bool quiet) {
    // The window is kept while the menu is open: the widget may leave it meanwhile.
    GtkWidget* top = nullptr;
    bool silencing = g_object_get_data(G_OBJECT(widget.gobj()), quietedWindowKey) != nullptr;
    if (quiet == silencing) return;
    if (quiet) {
        top = GTK_WIDGET(gtk_widget_get_root(widget.gobj()));
        if (!top) top = widget.gobj();
        g_object_set_data_full(G_OBJECT(widget.gobj()), quietedWindowKey, g_object_ref(top), g_object_unref);
    } else {
        top = GTK_WIDGET(g_object_ref(g_object_get_data(G_OBJECT(widget.gobj()), quietedWindowKey)));
        g_object_set_data(G_OBJECT(widget.gobj()), quietedWindowKey, nullptr);
    }
    int open = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(top), openMenusKey)) + (quiet ? 1 : -1);
    g_object_set_data(G_OBJECT(top), openMenusKey, GINT_TO_POINTER(open));
    if (open == (quiet ? 1 : 0)) setTree(top, quiet);
    // A tooltip already up is asked again, and finds none.
    gtk_widget_trigger_tooltip_query(top);
    if (!quiet) g_object_unref(top);
}

void whileOpen(Gtk::MenuButton& button) {
    // The menu button's own toggle is down exactly while its menu is open.
    auto* toggle = dynamic_cast<Gtk::ToggleButton*>(button.get_first_child());
    if (!toggle) return;
    toggle->property_active().signal_changed().connect(
        [&button, toggle] { setQuiet(button, toggle->get_active()); });
}

void whileShown(Gtk::Popover& popover, Gtk::Widget& anchor) {
    popover.signal_show().connect([&anchor] { setQuiet(anchor, true); });
    popover.signal_closed().connect([&anchor] { setQuiet(anchor, false); });
}

}  // namespace lumbra::QuietTooltips
