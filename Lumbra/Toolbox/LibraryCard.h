#pragma once

// One canvas or plan in the library's grid: a preview of it (the canvas's newest board
// as a live page, the plan's first lines), its title, a line of facts and a menu. A
// double click on the preview opens it in its project's toolbox; while the pointer is
// over the card, a "Use in Chat" button shows in its corner. Every action is the app
// model's, or the desktop's file manager's. Cards are handed from entry to entry as the
// grid scrolls: `show` changes only what differs.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <giomm/simpleaction.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>

#include "Chat/LibraryEntry.h"
#include "Chat/Workspace.h"
#include "Icons/IconImage.h"

namespace lumbra {

class AppModel;
class CardButton;

class LibraryCard : public Gtk::Overlay {
public:
    static constexpr int previewHeight = 130;
    static constexpr const char* noBoards = "No boards yet";
    static constexpr const char* help = "Double-click to open";

    // `now`: what the card's date is said against.
    LibraryCard(AppModel& model, const LibraryEntry& entry, std::function<Date()> now = Date::now);

    void show(const LibraryEntry& entry);
    // Whether the card is near the visible part of its list: only then does a canvas's
    // preview make its page.
    void setNearView(bool near);
    // Whether near the visible part the card would make its preview's page: a board's
    // page that is not made yet.
    bool awaitsPage() const;
    const LibraryEntry& entry() const { return entry_; }
    bool hovering() const { return hovering_; }

    // Says the entry's date as of `now`; the text changes only when its words do.
    void showDate(Date now);
    // How long from `now` until the entry's date reads differently: a second while it is
    // counted in seconds, up to the next whole minute, hour or day of its age after that,
    // and never longer than `longestDateWait`.
    static std::chrono::milliseconds untilDateChanges(const LibraryEntry& entry, Date now);
    static constexpr std::chrono::milliseconds longestDateWait = std::chrono::hours(1);
    // "3 boards · yesterday" for a canvas (every board file counts), "Plan · 2 hours
    // ago" for a plan, the date said relative to `now`.
    static std::string facts(const LibraryEntry& entry, Date now);
    // The projects a copy can go to, most recently opened first: every project of the
    // workspace but the entry's own.
    static std::vector<Project> copyTargets(const Workspace& workspace, const LibraryEntry& entry);
    // What assistive technology calls the card's menu, which takes the keyboard for it.
    static std::string menuName(const LibraryEntry& entry) { return "More for " + entry.shownName(); }
    // Copying needs a second project.
    static bool canCopy(const Workspace& workspace) { return workspace.projects.size() >= 2; }

    // The menu's actions, as its items run them ("open", "use", "copy" with a project id,
    // "show"), for tests that need no popover.
    void activate(const std::string& action, const std::string& projectID = "");
    Gtk::MenuButton& menuButton() { return menu_; }

private:
    AppModel& model_;
    std::function<Date()> now_;
    LibraryEntry entry_;
    bool hovering_ = false;
    bool nearView_ = false;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    Gtk::Box outline_;
    Gtk::Box previewArea_;
    Gtk::Widget* preview_ = nullptr;
    IconImage icon_;
    Gtk::Label title_;
    Gtk::Label facts_;
    Gtk::MenuButton menu_;
    CardButton* useButton_ = nullptr;

    void showPreview();
    void setHovering(bool hovering);
    void buildMenu();
};

}  // namespace lumbra
