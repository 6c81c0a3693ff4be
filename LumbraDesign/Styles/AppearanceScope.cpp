/*
 * Keeps a light or dark CSS class on each toplevel window and reads colours back from it. A
 * window's forced choice is stored on the window itself, and apply() combines it with the
 * desktop's scheme to pick the class. install() covers windows already open, ones made later and
 * changes of the desktop's look, while set() changes a single window. Listeners on changed() hear
 * of a switch after the classes are in place.
 */
#include "Styles/AppearanceScope.h"

#include <adwaita.h>
#include <gtkmm/window.h>

#include "Styles/StyleSheet.h"

namespace lumbra::AppearanceScope {

namespace {

// Set on a window: 0 follows the desktop, 1 forces light, 2 forces dark.
constexpr const char* forcedKey = "lumbra-forced-scheme";
// Marks a window that apply() has handled. The forced value can't serve for this, as its 0 looks
// the same as no data.
constexpr const char* scopedKey = "lumbra-scoped";

ColorScheme desktopScheme() {
    return adw_style_manager_get_dark(adw_style_manager_get_default()) ? ColorScheme::dark : ColorScheme::light;
}

void apply(GtkWindow* window) {
    // A window that was never given a choice has no data, which reads as 0 and follows the
    // desktop.
    auto forced = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), forcedKey));
    auto scheme = forced == 1 ? ColorScheme::light : forced == 2 ? ColorScheme::dark : desktopScheme();
    auto* widget = GTK_WIDGET(window);
    auto wanted = StyleSheet::scopeClass(scheme), other = StyleSheet::scopeClass(
        scheme == ColorScheme::light ? ColorScheme::dark : ColorScheme::light);
    // The wanted class counts only if the opposite one is absent, so a window carrying both is
    // still put right.
    bool had = gtk_widget_has_css_class(widget, std::string(wanted).c_str()) &&
               !gtk_widget_has_css_class(widget, std::string(other).c_str());
    g_object_set_data(G_OBJECT(window), scopedKey, GINT_TO_POINTER(1));
    if (had) return;
    gtk_widget_remove_css_class(widget, std::string(other).c_str());
    gtk_widget_add_css_class(widget, std::string(wanted).c_str());
    // Emitted only when the classes had to change, and after the swap, so a listener calling
    // scheme() gets the new answer.
    changed().emit();
}

void applyAll() {
    auto* windows = gtk_window_get_toplevels();
    for (guint i = 0, n = g_list_model_get_n_items(windows); i < n; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
        // Forced windows pass through here too but keep their scheme, since apply() looks at their
        // stored choice first.
        apply(window);
        // The list model hands out a new reference with each item, which has to be released.
        g_object_unref(window);
    }
}

}  // namespace

sigc::signal<void()>& changed() {
    static sigc::signal<void()> signal;
    return signal;
}

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // New windows join the list as they are made, before they are shown.
    g_signal_connect(gtk_window_get_toplevels(), "items-changed",
                     G_CALLBACK(+[](GListModel* windows, guint position, guint, guint added, gpointer) {
                         for (guint i = position; i < position + added; ++i) {
                             auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
                             if (!g_object_get_data(G_OBJECT(window), scopedKey)) apply(window);
                             g_object_unref(window);
                         }
                     }),
                     nullptr);
    g_signal_connect(adw_style_manager_get_default(), "notify::dark",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { applyAll(); }), nullptr);
    // Windows opened before the handlers were connected send no signal, so they are handled here.
    applyAll();
}

void set(Gtk::Window& window, std::optional<ColorScheme> scheme) {
    int forced = !scheme ? 0 : *scheme == ColorScheme::light ? 1 : 2;
    g_object_set_data(G_OBJECT(window.gobj()), forcedKey, GINT_TO_POINTER(forced));
    // Applied at once; clearing the choice returns the window to the desktop's current scheme.
    apply(window.gobj());
}

ColorScheme scheme(const Gtk::Widget& widget) {
    auto* root = gtk_widget_get_root(const_cast<GtkWidget*>(widget.gobj()));
    if (root && gtk_widget_has_css_class(GTK_WIDGET(root), std::string(StyleSheet::scopeClass(ColorScheme::light)).c_str()))
        return ColorScheme::light;
    // A widget not yet in a window, or in one without the light class, counts as dark.
    return ColorScheme::dark;
}

Color resolve(const Gtk::Widget& widget, const DynamicColor& token) { return token.resolve(scheme(widget)); }

}  // namespace lumbra::AppearanceScope
