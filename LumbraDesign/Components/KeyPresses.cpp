#include "Components/KeyPresses.h"

#include <gtk/gtk.h>

namespace lumbra::KeyPresses {

namespace {

constexpr const char* watchedKey = "lumbra-presses-watched";

// The last press: a key's or the pointer's, and the window it was in, only ever compared,
// since that window may have gone since.
struct LastPress {
    Press press = Press::none;
    const void* window = nullptr;
};
LastPress last;

gboolean noted(GtkEventControllerLegacy* presses, GdkEvent* event, gpointer) {
    auto type = gdk_event_get_event_type(event);
    if (type != GDK_KEY_PRESS && type != GDK_BUTTON_PRESS && type != GDK_TOUCH_BEGIN) return false;
    last = {type == GDK_KEY_PRESS ? Press::key : Press::pointer,
            gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(presses))};
    return false;
}

void arrived(GtkWindow* window, Arrival arrival) {
    if (!gtk_root_get_focus(GTK_ROOT(window))) return;
    if (showsRing(last.press, last.window == window, arrival)) gtk_window_set_focus_visible(window, TRUE);
}

// Whether another of the app's windows stands over `parent`, as a dialog that follows the
// one that went (the question after the folder chooser), which takes the keyboard itself.
bool covered(GtkWindow* parent) {
    auto* windows = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(windows); ++index) {
        auto* window = GTK_WINDOW(g_list_model_get_item(windows, index));
        g_object_unref(window);
        if (gtk_window_get_transient_for(window) == parent && gtk_widget_get_visible(GTK_WIDGET(window))) return true;
    }
    return false;
}

// A dialog that had the keyboard gives it back to the window under it as it goes, once
// what closed it is done. A window manager does so too; without one, the keyboard would
// go nowhere.
void giveBack(GtkWindow* dialog) {
    auto* parent = gtk_window_get_transient_for(dialog);
    if (!gtk_window_is_active(dialog) || !parent) return;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, G_SOURCE_FUNC(+[](gpointer data) {
                        auto* parent = GTK_WINDOW(data);
                        if (gtk_widget_get_visible(GTK_WIDGET(parent)) && !covered(parent)) gtk_window_present(parent);
                        return G_SOURCE_REMOVE;
                    }), g_object_ref(parent), g_object_unref);
}

void watchWindow(GtkWidget* window) {
    if (g_object_get_data(G_OBJECT(window), watchedKey)) return;
    g_object_set_data(G_OBJECT(window), watchedKey, GINT_TO_POINTER(1));
    auto* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    g_signal_connect(presses, "event", G_CALLBACK(noted), nullptr);
    gtk_widget_add_controller(window, presses);
    g_signal_connect(window, "notify::focus-widget", G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer) {
                         arrived(window, Arrival::moved);
                     }), nullptr);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer) {
                         if (gtk_window_is_active(window)) arrived(window, Arrival::activated);
                     }), nullptr);
    g_signal_connect_after(window, "unmap", G_CALLBACK(giveBack), nullptr);
}

void added(GListModel* windows, guint position, guint, guint count, gpointer) {
    for (guint index = position; index < position + count; ++index) {
        auto* window = g_list_model_get_item(windows, index);
        watchWindow(GTK_WIDGET(window));
        g_object_unref(window);
    }
}

}  // namespace

bool showsRing(Press last, bool lastInThisWindow, Arrival arrival) {
    if (last != Press::key) return false;
    return arrival == Arrival::moved || !lastInThisWindow;
}

void watch() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    auto* windows = gtk_window_get_toplevels();
    g_signal_connect(windows, "items-changed", G_CALLBACK(added), nullptr);
    added(windows, 0, 0, g_list_model_get_n_items(windows), nullptr);
}

bool lastWasKey() { return last.press == Press::key; }

}  // namespace lumbra::KeyPresses
