#include "Toolbox/TabStrip.h"

#include <glibmm/main.h>

#include <cmath>

#include "Toolbox/AddMenu.h"
#include "Toolbox/TabButton.h"
#include "Toolbox/TabStripRules.h"
#include "Toolbox/Toolbox.h"
#include "Toolbox/ToolboxColumnStyle.h"

namespace lumbra {

namespace {

// A tab's button goes while its own close button's handler runs: it is kept alive until
// the main loop is idle.
void removeLater(Gtk::Box& row, Gtk::Widget& button) {
    auto* object = G_OBJECT(g_object_ref(button.gobj()));
    row.remove(button);
    Glib::signal_idle().connect_once([object] { g_object_unref(object); });
}

// The window's trailing buttons where they lie over its content (a window without a
// title bar): not those of a header bar.
GtkWidget* findWindowButtons(GtkWidget* widget) {
    if (GTK_IS_WINDOW_CONTROLS(widget) && gtk_window_controls_get_side(GTK_WINDOW_CONTROLS(widget)) == GTK_PACK_END &&
        !gtk_widget_get_ancestor(widget, GTK_TYPE_HEADER_BAR))
        return widget;
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (auto* found = findWindowButtons(child)) return found;
    return nullptr;
}

}  // namespace

TabStrip::TabStrip(Toolbox& toolbox)
    : Glib::ObjectBase("LumbraTabStrip"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 2), toolbox_(toolbox) {
    ToolboxColumnStyle::install();
    add_css_class("tab-strip");
    add_css_class("bg-surface");
    // The tabs take the room they need, up to what the add menu leaves.
    scroller_.set_valign(Gtk::Align::END);
    append(scroller_);
    append(*Gtk::make_managed<AddMenu>(toolbox_));
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    append(*space);
    signal_unrealize().connect([this] {
        if (windowButtons_) g_object_remove_weak_pointer(G_OBJECT(windowButtons_), (gpointer*)&windowButtons_);
        windowButtons_ = nullptr;
        lookedForButtons_ = false;
    });
    tabs_ = toolbox_.tabs.changed.connect(sigc::mem_fun(*this, &TabStrip::rebuild));
    front_ = toolbox_.front.changed.connect(sigc::mem_fun(*this, &TabStrip::refresh));
    rebuild();
}

TabStrip::~TabStrip() {
    if (windowButtons_) g_object_remove_weak_pointer(G_OBJECT(windowButtons_), (gpointer*)&windowButtons_);
    tabs_.disconnect();
    front_.disconnect();
}

std::vector<TabButton*> TabStrip::buttons() {
    std::vector<TabButton*> found;
    for (auto* child = row_.get_first_child(); child; child = child->get_next_sibling())
        found.push_back(static_cast<TabButton*>(child));
    return found;
}

void TabStrip::rebuild() {
    // Buttons of tabs still open stay, with their hover state.
    auto old = buttons();
    std::vector<TabButton*> kept;
    for (auto& tab : toolbox_.tabs.get()) {
        TabButton* button = nullptr;
        for (auto*& candidate : old)
            if (candidate && candidate->tab() == tab) std::swap(button, candidate);
        kept.push_back(button ? button : Gtk::make_managed<TabButton>(toolbox_, tab));
    }
    for (auto* gone : old)
        if (gone) removeLater(row_, *gone);
    Gtk::Widget* previous = nullptr;
    for (auto* button : kept) {
        if (!button->get_parent())
            previous ? row_.insert_child_after(*button, *previous) : row_.insert_child_at_start(*button);
        else
            previous ? row_.reorder_child_after(*button, *previous) : row_.reorder_child_at_start(*button);
        previous = button;
    }
    refresh();
}

void TabStrip::refresh() {
    TabButton* front = nullptr;
    for (auto* button : buttons()) {
        button->refresh();
        if (toolbox_.front.get() == button->tab()) front = button;
    }
    scroller_.keepInView(front);
}

double TabStrip::roomForWindowButtons(int width) {
    auto* root = GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(gobj())));
    if (!root) return 0;
    if (!lookedForButtons_) {
        lookedForButtons_ = true;
        windowButtons_ = findWindowButtons(root);
        if (windowButtons_) g_object_add_weak_pointer(G_OBJECT(windowButtons_), (gpointer*)&windowButtons_);
    }
    if (!windowButtons_ || !gtk_widget_get_visible(windowButtons_)) return 0;
    // They hang in the window's top corner: only a strip at the top runs under them.
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), left;
    if (!gtk_widget_compute_point(GTK_WIDGET(gobj()), root, &origin, &left) || left.y > 1) return 0;
    int natural = 0, ignored = 0;
    gtk_widget_measure(windowButtons_, GTK_ORIENTATION_HORIZONTAL, -1, &ignored, &natural, nullptr, nullptr);
    double buttons = natural + gtk_widget_get_margin_start(windowButtons_) + gtk_widget_get_margin_end(windowButtons_);
    return TabStripRules::roomForWindowButtons(left.x, width, gtk_widget_get_width(root), buttons);
}

void TabStrip::size_allocate_vfunc(int width, int height, int baseline) {
    // The tabs and the add menu end where the window's buttons begin.
    int room = int(std::ceil(roomForWindowButtons(width)));
    Gtk::Box::size_allocate_vfunc(std::max(0, width - room), height, baseline);
}

}  // namespace lumbra
