/*
 * Builds a card's widgets once and then rebinds them to one entry after another through show. The
 * entry is stored first, since the title, date, menu name and preview are all read from it, and
 * showPreview then reuses the preview widget or makes one of the right type. Menu items reach
 * activate through the "card" action group, and the hover button calls the model directly. Both
 * read the stored entry when they run, so they act on what the card shows at that moment.
 */
#include "Toolbox/LibraryCard.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>

#include <algorithm>
#include <cmath>

#include "ChatScreen/CardButton.h"
#include "Components/Hairline.h"
#include "Components/QuietTooltips.h"
#include "Model/AppModel.h"
#include "Model/FileViewer.h"
#include "Styles/Accessibility.h"
#include "Support/RelativeDate.h"
#include "Tokens/Typography.h"
#include "Toolbox/BoardPreview.h"
#include "Toolbox/CanvasPane.h"
#include "Toolbox/LibraryStyle.h"
#include "Toolbox/PlanPreview.h"

namespace lumbra {

namespace {

// The fill of a canvas without boards: the field colour with its caption centred.
class NoBoards : public Gtk::Label {
public:
    NoBoards() : Gtk::Label(LibraryCard::noBoards) {
        add_css_class("bg-field");
        add_css_class("fg-mutedText");
        add_css_class(Typography::caption.cssClass());
        set_hexpand(true);
        set_vexpand(true);
    }
};

}  // namespace

LibraryCard::LibraryCard(AppModel& model, const LibraryEntry& entry, std::function<Date()> now)
    : model_(model), now_(std::move(now)), entry_(entry), icon_(Iconoir::designNib, 14) {
    LibraryStyle::install();
    add_css_class("library-card");
    column_.add_css_class("library-card-column");
    column_.add_css_class("bg-surface");
    column_.set_overflow(Gtk::Overflow::HIDDEN);
    set_child(column_);
    // The outline lies over the previews, which fill the card to its edges.
    outline_.add_css_class("library-card-outline");
    // The outline covers the whole card; if it could be a target, it would take the clicks meant
    // for the preview and the menu under it.
    outline_.set_can_target(false);
    add_overlay(outline_);

    // The width of -1 sets no minimum, so only the height is fixed.
    previewArea_.set_size_request(-1, previewHeight);
    previewArea_.set_overflow(Gtk::Overflow::HIDDEN);
    previewArea_.set_hexpand(true);
    auto doubleClick = Gtk::GestureClick::create();
    doubleClick->signal_pressed().connect([this](int presses, double, double) {
        // The count goes on rising with quick presses, so a third one doesn't open the entry
        // again.
        if (presses == 2) model_.open(entry_);
    });
    previewArea_.add_controller(doubleClick);
    // The card's keyboard stop is its menu: a board's live page is never one.
    previewArea_.set_can_focus(false);
    column_.append(previewArea_);
    column_.append(*Gtk::make_managed<Hairline>());

    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    footer->add_css_class("library-card-footer");
    icon_.set_valign(Gtk::Align::CENTER);
    footer->append(icon_);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    texts->set_hexpand(true);
    texts->set_valign(Gtk::Align::CENTER);
    for (auto* label : {&title_, &facts_}) {
        label->set_xalign(0);
        label->set_single_line_mode(true);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        texts->append(*label);
    }
    title_.add_css_class(Typography::captionBold.cssClass());
    facts_.add_css_class(Typography::caption.cssClass());
    facts_.add_css_class("fg-textMuted");
    footer->append(*texts);

    auto* more = Gtk::make_managed<IconImage>(Iconoir::moreHoriz, 16);
    more->add_css_class("fg-textMuted");
    menu_.set_child(*more);
    menu_.set_has_frame(false);
    menu_.set_valign(Gtk::Align::CENTER);
    menu_.add_css_class("library-card-menu");
    Accessibility::setLabel(menu_, "More");
    // The projects to copy to are read when the menu opens.
    menu_.set_create_popup_func([this] { buildMenu(); });
    QuietTooltips::whileOpen(menu_);
    footer->append(menu_);
    column_.append(*footer);

    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("open", [this] { activate("open"); });
    actions->add_action("use", [this] { activate("use"); });
    actions->add_action_with_parameter("copy", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
        activate("copy", Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    });
    // With nowhere to copy to, "Copy to Project" is an item of this disabled action instead
    // of a submenu (a menu doesn't disable a submenu).
    actions->add_action("copy-nowhere")->set_enabled(false);
    actions->add_action("show", [this] { activate("show"); });
    // The group's name is the prefix in the menu's action names: "open" here is "card.open" in
    // buildMenu.
    insert_action_group("card", actions);

    useButton_ = Gtk::make_managed<CardButton>("Use in Chat", true, [this] { model_.useInChat(entry_); });
    useButton_->set_halign(Gtk::Align::END);
    useButton_->set_valign(Gtk::Align::START);
    useButton_->set_margin(8);
    // Matches hovering_, which starts false; setHovering changes the two together.
    useButton_->set_visible(false);
    add_overlay(*useButton_);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setHovering(true); });
    motion->signal_leave().connect([this] { setHovering(false); });
    add_controller(motion);
    set_tooltip_text(help);

    // There is no preview yet, so this first call always makes one.
    show(entry);
}

// A preview is kept only when the new entry needs the same type of widget: plan to plan, or canvas
// to canvas with both having a board or both having none. This has to be compared before entry_ is
// overwritten.
void LibraryCard::show(const LibraryEntry& entry) {
    bool samePreview = preview_ && entry.kind == entry_.kind && entry.newestBoard().has_value() ==
                                                                    entry_.newestBoard().has_value();
    entry_ = entry;
    bool canvas = entry_.kind == LibraryEntry::Kind::canvas;
    icon_.setIcon(canvas ? Iconoir::designNib : Iconoir::clipboardCheck);
    // The card may have shown the other kind before, so that kind's colour is taken off first.
    icon_.remove_css_class(canvas ? "fg-amber" : "fg-teal");
    icon_.add_css_class(canvas ? "fg-teal" : "fg-amber");
    title_.set_text(entry_.shownName());
    showDate(now_());
    Accessibility::setLabel(menu_, menuName(entry_));
    if (!samePreview) {
        // The preview is managed, so removing it from its parent may destroy it; the pointer is
        // cleared at once so that showPreview makes a new one.
        if (preview_) previewArea_.remove(*preview_);
        preview_ = nullptr;
    }
    showPreview();
}

void LibraryCard::setNearView(bool near) {
    // Kept even when there is no board preview now, because showPreview passes it on to one made
    // later.
    nearView_ = near;
    if (auto* page = dynamic_cast<BoardPreview*>(preview_)) page->setNearView(near);
}

// False for a plan and for a canvas without boards, whose previews aren't a BoardPreview.
bool LibraryCard::awaitsPage() const {
    auto* page = dynamic_cast<BoardPreview*>(preview_);
    return page && page->awaitsPage();
}

// Relies on show having dropped a preview of the wrong type. Otherwise a new one would be appended
// beside the old one, which would stay in the area.
void LibraryCard::showPreview() {
    auto folder = std::filesystem::path(entry_.path());
    if (entry_.kind == LibraryEntry::Kind::plan) {
        if (auto* plan = dynamic_cast<PlanPreview*>(preview_))
            plan->show(folder);
        else
            preview_ = Gtk::make_managed<PlanPreview>(folder);
    } else if (auto board = entry_.newestBoard()) {
        if (auto* page = dynamic_cast<BoardPreview*>(preview_))
            page->show(folder, *board);
        else
            preview_ = Gtk::make_managed<BoardPreview>(folder, *board);
        // The cast holds because this branch has either found a BoardPreview or just made one.
        static_cast<BoardPreview*>(preview_)->setNearView(nearView_);
    } else if (!preview_) {
        // The caption depends on nothing in the entry, so one already there serves the next canvas
        // without boards as it is.
        preview_ = Gtk::make_managed<NoBoards>();
    }
    // Only a new preview lacks a parent; a reused one already sits in the area.
    if (!preview_->get_parent()) {
        preview_->set_hexpand(true);
        preview_->set_vexpand(true);
        previewArea_.append(*preview_);
    }
}

void LibraryCard::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    useButton_->set_visible(hovering);
    if (hovering)
        outline_.add_css_class("active");
    else
        outline_.remove_css_class("active");
}

// Makes a whole new model at each opening, so the projects listed are those of the workspace at
// that time.
void LibraryCard::buildMenu() {
    auto menu = Gio::Menu::create();
    auto main = Gio::Menu::create();
    main->append("Open", "card.open");
    main->append("Use in Chat", "card.use");
    if (canCopy(*model_.workspace)) {
        auto targets = Gio::Menu::create();
        for (const auto& project : copyTargets(*model_.workspace, entry_)) {
            auto item = Gio::MenuItem::create(project.name, "");
            // The item carries the project's id as its target, which the "copy" action hands to
            // activate as a string.
            item->set_action_and_target("card.copy", Glib::Variant<Glib::ustring>::create(project.id.string()));
            targets->append_item(item);
        }
        main->append_submenu("Copy to Project", targets);
    } else {
        main->append("Copy to Project", "card.copy-nowhere");
    }
    menu->append_section(main);
    auto place = Gio::Menu::create();
    place->append("Show in Files", "card.show");
    menu->append_section(place);
    menu_.set_menu_model(menu);
}

// An action name not listed here does nothing.
void LibraryCard::activate(const std::string& action, const std::string& projectID) {
    if (action == "open") {
        model_.open(entry_);
    } else if (action == "use") {
        model_.useInChat(entry_);
    } else if (action == "copy") {
        // The targets are worked out again and matched by id, so a project that has left the
        // workspace since the menu opened gets no copy.
        for (const auto& project : copyTargets(*model_.workspace, entry_))
            if (project.id.string() == projectID) model_.copy(entry_, project);
    } else if (action == "show") {
        // The callback holds the model and a finished text but not the card, which may show
        // another entry or be gone by the time the answer comes.
        FileViewer::reveal(entry_.path(), [&model = model_, text = FileViewer::notShown(entry_.shownName())](bool shown) {
            if (!shown) model.showToast(text);
        });
    }
}

void LibraryCard::showDate(Date now) {
    auto text = facts(entry_, now);
    // Unchanged text is left alone, so frequent calls don't make the label lay itself out again.
    if (facts_.get_text().raw() != text) facts_.set_text(text);
}

namespace {

// The date a card says its age from: the whole second its entry's date falls in, so the
// seconds of every card in view move on together, in one frame, however many were saved
// moments apart.
Date saidDate(const LibraryEntry& entry) { return Date::fromUnix(std::floor(entry.modified.unixSeconds())); }

}  // namespace

// Counts from the same whole second as facts does, so the wait ends when the words are due to
// change. An entry modified at 1000.7 counts from 1000; at 1130.25 its age is 130.25 seconds, the
// unit is 60, 49.75 seconds remain, and the result is 49760 milliseconds.
std::chrono::milliseconds LibraryCard::untilDateChanges(const LibraryEntry& entry, Date now) {
    using namespace std::chrono;
    double age = now.unixSeconds() - saidDate(entry).unixSeconds();
    if (age < 0) return longestDateWait;  // a date ahead of the clock
    double unit = age < 60 ? 1 : age < 3600 ? 60 : age < 86400 ? 3600 : 86400;
    // Just past the moment the age reaches its next whole unit.
    auto wait = milliseconds(std::int64_t((unit - std::fmod(age, unit)) * 1000) + 10);
    // An age counted in days can be many hours from its next change; 90000 seconds leaves 82800,
    // which is cut to one hour.
    return std::clamp(wait, milliseconds(10), longestDateWait);
}

std::string LibraryCard::facts(const LibraryEntry& entry, Date now) {
    auto date = RelativeDate::text(saidDate(entry), now);
    if (entry.kind == LibraryEntry::Kind::plan) return "Plan \u00B7 " + date;
    return CanvasPane::boardCount(entry.boards.size()) + " \u00B7 " + date;
}

std::vector<Project> LibraryCard::copyTargets(const Workspace& workspace, const LibraryEntry& entry) {
    std::vector<Project> targets;
    if (!canCopy(workspace)) return targets;
    // Keeps the order recentProjects gives and leaves out the project the entry is already in.
    for (auto& project : workspace.recentProjects())
        if (project.id != entry.project.id) targets.push_back(std::move(project));
    return targets;
}

}  // namespace lumbra
