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

// The flexible space at the strip's end, never narrower than the part of the strip that
// runs under the window's own buttons (a window without a title bar has them over its
// content): the tabs and the add menu end where the buttons begin.
class ButtonsRoom : public Gtk::Widget {
public:
    ButtonsRoom() : Glib::ObjectBase("LumbraTabStripEnd") { set_hexpand(true); }
    ~ButtonsRoom() override {
        if (buttons_) g_object_remove_weak_pointer(G_OBJECT(buttons_), (gpointer*)&buttons_);
        relayout_.disconnect();
    }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? room_ : 0;
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int, int, int) override {
        // Where the strip lies is known once it is laid out: a change is taken in at once.
        int room = int(std::ceil(measureRoom()));
        if (room == room_ || relayout_.connected()) return;
        relayout_ = Glib::signal_idle().connect([this, room] {
            room_ = room;
            queue_resize();
            return false;
        });
    }

private:
    GtkWidget* buttons_ = nullptr;
    bool lookedForButtons_ = false;
    int room_ = 0;
    sigc::connection relayout_;

    double measureRoom() {
        auto* strip = get_parent();
        auto* root = strip ? GTK_WIDGET(gtk_widget_get_root(strip->gobj())) : nullptr;
        if (!root) return 0;
        if (!lookedForButtons_) {
            lookedForButtons_ = true;
            buttons_ = findWindowButtons(root);
            if (buttons_) g_object_add_weak_pointer(G_OBJECT(buttons_), (gpointer*)&buttons_);
        }
        if (!buttons_ || !gtk_widget_get_visible(buttons_)) return 0;
        // They hang in their parent's top trailing corner.
        auto* parent = gtk_widget_get_parent(buttons_);
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), at;
        if (!parent || !gtk_widget_compute_point(strip->gobj(), parent, &origin, &at)) return 0;
        int height = 0, natural = 0, ignored = 0;
        gtk_widget_measure(buttons_, GTK_ORIENTATION_VERTICAL, -1, &ignored, &height, nullptr, nullptr);
        // Only a strip at the top runs under them.
        if (at.y >= gtk_widget_get_margin_top(buttons_) + height) return 0;
        gtk_widget_measure(buttons_, GTK_ORIENTATION_HORIZONTAL, -1, &ignored, &natural, nullptr, nullptr);
        double width = natural + gtk_widget_get_margin_start(buttons_) + gtk_widget_get_margin_end(buttons_);
        return TabStripRules::roomForWindowButtons(at.x, strip->get_width(), gtk_widget_get_width(parent), width);
    }
};

// Tab and Shift+Tab take the strip's parts in their order: GTK's own order goes by the
// parts' middles from the top, which puts the add menu, placed higher, before the tabs.
GtkWidgetClass* boxClass = nullptr;

gboolean focusInOrder(GtkWidget* widget, GtkDirectionType direction) {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        return boxClass->focus(widget, direction);
    bool forward = direction == GTK_DIR_TAB_FORWARD;
    auto* child = gtk_widget_get_focus_child(widget);
    if (!child) child = forward ? gtk_widget_get_first_child(widget) : gtk_widget_get_last_child(widget);
    for (; child; child = forward ? gtk_widget_get_next_sibling(child) : gtk_widget_get_prev_sibling(child))
        if (gtk_widget_child_focus(child, direction)) return TRUE;
    return FALSE;
}

void stripClassInit(void* klass, void*) {
    boxClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
    GTK_WIDGET_CLASS(klass)->focus = focusInOrder;
}

}  // namespace

TabStrip::TabStrip(Toolbox& toolbox)
    : Glib::ObjectBase("LumbraTabStrip"),
      Glib::ExtraClassInit(stripClassInit),
      Gtk::Box(Gtk::Orientation::HORIZONTAL, 2),
      toolbox_(toolbox) {
    ToolboxColumnStyle::install();
    add_css_class("tab-strip");
    add_css_class("bg-surface");
    // The tabs take the room they need, up to what the add menu leaves.
    scroller_.set_valign(Gtk::Align::END);
    append(scroller_);
    append(*Gtk::make_managed<AddMenu>(toolbox_));
    append(*Gtk::make_managed<ButtonsRoom>());
    tabs_ = toolbox_.tabs.changed.connect(sigc::mem_fun(*this, &TabStrip::rebuild));
    front_ = toolbox_.front.changed.connect(sigc::mem_fun(*this, &TabStrip::refresh));
    rebuild();
}

TabStrip::~TabStrip() {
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

}  // namespace lumbra
