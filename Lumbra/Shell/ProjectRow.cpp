/*
 * Displays one project at a time in a button that can be refilled. The constructor builds the
 * fixed parts and the handlers; show() then fills them from a SidebarRow. The click and both menu
 * actions read project_ when they run, so they act on whatever show() stored last.
 */
#include "Shell/ProjectRow.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include "Components/LetterTile.h"
#include "Model/AppModel.h"
#include "Model/FileViewer.h"
#include "Model/TileInk.h"
#include "Shell/ContextMenu.h"
#include "Styles/Accessibility.h"
#include "Tokens/Typography.h"

namespace lumbra {

ProjectRow::ProjectRow(AppModel& model) : model_(model), content_(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("lumbra-button");
    add_css_class("plain");
    add_css_class("project-row");
    set_focusable(false);
    set_focus_on_click(false);
    name_.set_xalign(0);
    name_.set_hexpand(true);
    name_.set_ellipsize(Pango::EllipsizeMode::END);
    name_.set_single_line_mode(true);
    dot_.set_valign(Gtk::Align::CENTER);
    content_.append(name_);
    content_.append(dot_);
    set_child(content_);
    signal_clicked().connect([this] { model_.selectProject(project_); });

    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("show-in-files", [this] {
        // The callback takes the model and the finished message rather than the row, which may
        // show another project by the time the answer comes.
        FileViewer::reveal(project_.path, [&model = model_, text = FileViewer::notShown(project_.name)](bool shown) {
            if (!shown) model.showToast(text);
        });
    });
    actions->add_action("remove", [this] { model_.removeProject(project_.id); });
    // The group's name is the prefix in the menu's action names: "row.remove" finds "remove" here.
    insert_action_group("row", actions);
    ContextMenu::attach(*this, [] {
        auto menu = Gio::Menu::create();
        auto place = Gio::Menu::create();
        place->append("Show in Files", "row.show-in-files");
        menu->append_section(place);
        auto remove = Gio::Menu::create();
        remove->append("Remove from Lumbra", "row.remove");
        menu->append_section(remove);
        return menu;
    });
}

void ProjectRow::show(const SidebarRow& row) {
    // The tile is replaced only when there is none yet or the name or path differs. This has to
    // come before project_ is overwritten, since it compares against the project shown until now.
    if (!tile_ || row.project.name != project_.name || row.project.path != project_.path) {
        if (tile_) content_.remove(*tile_);
        tile_ = Gtk::make_managed<LetterTile>(row.project.initials(), TileInk::of(row.project), 20);
        tile_->set_valign(Gtk::Align::CENTER);
        content_.prepend(*tile_);
    }
    project_ = row.project;
    name_.set_text(project_.name);
    // Both weights are taken off first, or a project that stops being highlighted would carry the
    // bold class beside the plain one.
    name_.remove_css_class(Typography::caption.cssClass());
    name_.remove_css_class(Typography::captionBold.cssClass());
    name_.add_css_class((row.highlighted ? Typography::captionBold : Typography::caption).cssClass());
    if (row.highlighted)
        add_css_class("open");
    else
        remove_css_class("open");
    dot_.setStatus(row.status);
    set_tooltip_text(project_.path);
    Accessibility::setLabel(*this, project_.name);
    Accessibility::setDescription(*this, StatusDot::spoken(row.status));
    Accessibility::setExpanded(*this, row.highlighted);
}

}  // namespace lumbra
