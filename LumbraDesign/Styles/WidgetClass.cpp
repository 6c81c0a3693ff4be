#include "Styles/WidgetClass.h"

#include <cmath>

namespace lumbra {

namespace {

// A custom widget lets go of its children while it is disposed, when its C object is
// still whole (a managed widget's C++ destructor runs too late for that).
void dispose(GObject* object) {
    auto* widget = GTK_WIDGET(object);
    while (auto* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->dispose(object);
}

void classInit(void* klass, void* data) {
    const auto* info = static_cast<const WidgetClass::Info*>(data);
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), info->cssName);
    gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), info->role);
    G_OBJECT_CLASS(klass)->dispose = dispose;
}

}  // namespace

void WidgetClass::measureSquare(double side, int& minimum, int& natural, int& minimumBaseline, int& naturalBaseline) {
    minimum = natural = static_cast<int>(std::ceil(side));
    minimumBaseline = naturalBaseline = -1;
}

WidgetClass::WidgetClass(const Info& info) : Glib::ExtraClassInit(classInit, const_cast<Info*>(&info)) {}

}  // namespace lumbra
