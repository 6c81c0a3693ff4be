/*
 * Passes each accessible property or state straight to GTK, which takes them as a variable
 * argument list of name and value pairs.
 */
#include "Styles/Accessibility.h"

namespace lumbra::Accessibility {

void setLabel(Gtk::Widget& widget, const std::string& label) {
    // The closing -1 ends the argument list; without it GTK would read on past the last pair.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

void setHidden(Gtk::Widget& widget, bool hidden) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, hidden ? TRUE : FALSE, -1);
}

void setSelected(Gtk::Widget& widget, bool selected) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, selected ? TRUE : FALSE,
                                -1);
}

void setDescription(Gtk::Widget& widget, const std::string& description) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description.c_str(), -1);
}

void setExpanded(Gtk::Widget& widget, bool expanded) {
    // False announces a closed widget, which differs from one that has no expanded state at all.
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_EXPANDED, expanded ? TRUE : FALSE,
                                -1);
}

void setPressed(Gtk::Widget& widget, bool pressed) {
    // Pressed is a three-valued state in GTK, so the bool is mapped to its tristate constants.
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                pressed ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

}  // namespace lumbra::Accessibility
