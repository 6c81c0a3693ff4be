#include "Components/QuietTooltips.h"

#include <gtkmm/togglebutton.h>

namespace lumbra::QuietTooltips {

namespace {
// Marks a widget whose tooltip was silenced, to be given back.
constexpr const char* quietedKey = "lumbra-quieted-tooltip";
}  // namespace

void setQuiet(Gtk::Widget& widget, bool quiet) {
    for (auto* at = widget.gobj(); at; at = gtk_widget_get_parent(at)) {
        bool quieted = g_object_get_data(G_OBJECT(at), quietedKey) != nullptr;
        if (quiet && gtk_widget_get_has_tooltip(at)) {
            g_object_set_data(G_OBJECT(at), quietedKey, GINT_TO_POINTER(1));
            gtk_widget_set_has_tooltip(at, false);
        } else if (!quiet && quieted) {
            g_object_set_data(G_OBJECT(at), quietedKey, nullptr);
            gtk_widget_set_has_tooltip(at, true);
        }
    }
    // A tooltip already up is asked again, and finds none.
    gtk_widget_trigger_tooltip_query(widget.gobj());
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
