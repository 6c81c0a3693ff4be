#include "Toolbox/AddMenu.h"

#include <giomm/action.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/root.h>
#include <gtkmm/popover.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Components/QuietTooltips.h"
#include "Icons/IconImage.h"
#include "Styles/Accessibility.h"
#include "Toolbox/TabStripRules.h"
#include "Toolbox/Toolbox.h"

namespace lumbra {

namespace {

constexpr const char* group = "add-tab";

// An item that opens a canvas or plan tab, its name the action's target.
Glib::RefPtr<Gio::MenuItem> opening(const ToolboxTab& tab) {
    auto action = std::string(group) + (tab.kind == ToolboxTab::Kind::canvas ? ".canvas" : ".plan");
    return Gio::MenuItem::create(
        TabStripRules::title(tab),
        Gio::Action::print_detailed_name_variant(action, Glib::Variant<Glib::ustring>::create(tab.name)));
}

}  // namespace

AddMenu::AddMenu(Toolbox& toolbox) : toolbox_(toolbox), menu_(Gio::Menu::create()) {
    add_css_class("tab-add");
    set_has_frame(false);
    set_always_show_arrow(false);
    auto* plus = Gtk::make_managed<IconImage>(Iconoir::plus, 16);
    plus->add_css_class("fg-textMuted");
    set_child(*plus);
    set_valign(Gtk::Align::END);
    set_tooltip_text("Open a canvas, the browser or the Library");
    Accessibility::setLabel(*this, "Open a canvas, the browser or the Library");

    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("new-canvas", [this] { toolbox_.newCanvas(""); });
    auto named = Glib::VariantType("s");
    actions->add_action_with_parameter("canvas", named, [this](const Glib::VariantBase& name) {
        toolbox_.open(ToolboxTab::canvas(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(name).get()));
    });
    actions->add_action_with_parameter("plan", named, [this](const Glib::VariantBase& name) {
        toolbox_.open(ToolboxTab::plan(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(name).get()));
    });
    actions->add_action("browser", [this] { toolbox_.open(ToolboxTab::browser()); });
    actions->add_action("library", [this] { toolbox_.open(ToolboxTab::library()); });
    insert_action_group(group, actions);

    set_menu_model(menu_);
    // The canvases and plans on disk change behind the app's back: the menu shows what the
    // folder's last listing found as it opens, so that its first item can take the
    // keyboard, and asks for a new listing, shown when it comes if the menu is still open.
    set_create_popup_func([this] {
        shown_ = {toolbox_.unopenedCanvases(), toolbox_.unopenedPlans()};
        fill(*menu_, toolbox_);
        toolbox_.relist();
    });
    relisted_ = toolbox_.relisted.connect([this] {
        // Filled again only when it changed: filling moves the keyboard off the items.
        std::pair now{toolbox_.unopenedCanvases(), toolbox_.unopenedPlans()};
        if (!get_popover()->get_visible() || now == shown_) return;
        shown_ = std::move(now);
        fill(*menu_, toolbox_);
    });
    // GTK's menu moves the keyboard by where the items lie and, between two sections, finds
    // none and goes round: Up and Down go through the items in their order instead.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if (key == GDK_KEY_Down || key == GDK_KEY_KP_Down) return step(1);
            if (key == GDK_KEY_Up || key == GDK_KEY_KP_Up) return step(-1);
            return false;
        },
        false);
    get_popover()->add_controller(keys);
    QuietTooltips::whileOpen(*this);
}

AddMenu::~AddMenu() { relisted_.disconnect(); }

bool AddMenu::step(int by) {
    std::vector<Gtk::Widget*> items;
    // The items: what takes the keyboard and holds nothing else that does (not the menu's
    // scroller).
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        auto before = items.size();
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child);
        if (items.size() == before && widget.get_focusable() && widget.is_drawable() && widget.is_sensitive())
            items.push_back(&widget);
    };
    collect(*get_popover());
    if (items.empty()) return false;
    auto* focus = get_popover()->get_root() ? get_popover()->get_root()->get_focus() : nullptr;
    auto at = std::find(items.begin(), items.end(), focus);
    auto count = std::ptrdiff_t(items.size());
    auto index = at == items.end() ? (by > 0 ? 0 : count - 1) : ((at - items.begin()) + by + count) % count;
    return items[std::size_t(index)]->grab_focus();
}

void AddMenu::fill(Gio::Menu& menu, Toolbox& toolbox) {
    menu.remove_all();
    auto top = Gio::Menu::create();
    top->append("New Canvas", std::string(group) + ".new-canvas");
    menu.append_section(top);
    auto sections = TabStripRules::addMenuSections(toolbox.unopenedCanvases(), toolbox.unopenedPlans());
    if (!sections.canvases.empty()) {
        auto canvases = Gio::Menu::create();
        for (auto& tab : sections.canvases) canvases->append_item(opening(tab));
        menu.append_section("Canvases", canvases);
    }
    if (!sections.plans.empty()) {
        auto plans = Gio::Menu::create();
        for (auto& tab : sections.plans) plans->append_item(opening(tab));
        menu.append_section("Plans", plans);
    }
    // A section of its own draws the divider.
    auto tools = Gio::Menu::create();
    tools->append("Browser", std::string(group) + ".browser");
    tools->append("Library", std::string(group) + ".library");
    menu.append_section(tools);
}

}  // namespace lumbra
