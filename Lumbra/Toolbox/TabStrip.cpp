#include "Toolbox/TabStrip.h"

#include <glibmm/main.h>

#include "Toolbox/AddMenu.h"
#include "Toolbox/TabButton.h"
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

}  // namespace

TabStrip::TabStrip(Toolbox& toolbox) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2), toolbox_(toolbox) {
    ToolboxColumnStyle::install();
    add_css_class("tab-strip");
    add_css_class("bg-surface");
    row_.set_valign(Gtk::Align::END);
    scroller_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    // The tabs take the room they need, up to what the add menu leaves.
    scroller_.set_propagate_natural_width(true);
    scroller_.set_has_frame(false);
    scroller_.set_child(row_);
    scroller_.set_valign(Gtk::Align::END);
    append(scroller_);
    append(*Gtk::make_managed<AddMenu>(toolbox_));
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->add_css_class("tab-strip-end");
    space->set_hexpand(true);
    append(*space);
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
    for (auto* button : buttons()) button->refresh();
}

}  // namespace lumbra
