#include "Toolbox/AddMenu.h"

#include <giomm/action.h>
#include <gtkmm/popover.h>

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
    // The canvases and plans on disk change behind the app's back: read them as the menu opens.
    get_popover()->signal_show().connect([this] { fill(*menu_, toolbox_); }, false);
    QuietTooltips::whileOpen(*this);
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
