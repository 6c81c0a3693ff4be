#pragma once

// The left column of the main window: a header with the button that adds a project
// (and, at its leading end, the window's corner: its controls and the main menu), the
// projects with the open project's chats nested under it, and a footer that sums up
// Remote Control and opens its sheet. It keeps no state: rows, dots and footer follow
// the app model and the agent client. The list recycles its rows, so thousands of
// chats cost only the rows on screen.

#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/connection.h>

#include "Components/ListValue.h"
#include "Icons/IconLabel.h"
#include "Shell/SidebarRows.h"

namespace lumbra {

class AppModel;

class Sidebar : public Gtk::Box {
public:
    explicit Sidebar(AppModel& model);
    ~Sidebar() override;

    // The header's leading end, where the main window puts its corner.
    Gtk::Box& corner() { return corner_; }

    // The rows the list shows now.
    const std::vector<SidebarRow>& rows() const { return rows_; }

private:

    AppModel& model_;
    Gtk::Box corner_;
    Glib::RefPtr<Gio::ListStore<ListValue<SidebarRow>>> store_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListView list_;
    Gtk::Button remoteButton_;
    IconLabel remoteLine_;
    std::vector<SidebarRow> rows_;
    // Until the list's first frame its store holds only the rows a screen can show: the
    // list view makes a widget for every row it holds (up to 200), on screen or not, and
    // start-up shouldn't wait for rows nobody sees yet. The others follow that frame.
    std::size_t listLimit_;
    std::vector<SidebarRow> listed_;
    sigc::connection pending_, firstFrame_;

    // Coalesces the changes of one action into one update before the next frame.
    void scheduleRows();
    void updateRows();
    void updateFooter();
    void listAllAfterFirstFrame();
};

}  // namespace lumbra
