#pragma once

// The toolbox's library tab: every canvas and plan of every project as cards, grouped by
// project (the pane's own first, marked "this project"), narrowed by a kind filter and a
// search. While the pane is on screen it scans all projects again every two seconds,
// off the main loop, so what the assistant writes appears without any action; a change
// of the workspace's projects starts the loop again at once. Only the grid's rows near
// the visible part have card widgets: a canvas card holds a live page.

#include <chrono>
#include <optional>
#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>

#include "Components/SegmentSwitch.h"
#include "Support/Observed.h"
#include "Toolbox/LibraryReload.h"
#include "Toolbox/LibraryRows.h"

namespace lumbra {

class AppModel;

class LibraryPane : public Gtk::Box {
public:
    LibraryPane(AppModel& model, Project project,
                std::chrono::milliseconds interval = LibraryReload::defaultInterval);
    ~LibraryPane() override;

    // The last scan's entries; stored, and announced, only when they changed.
    Observed<std::vector<LibraryEntry>> items;

    const std::vector<LibraryRow>& rows() const { return rows_; }
    const LibraryFilter& filter() const { return filter_; }
    SegmentSwitch& kindSwitch() { return kindSwitch_; }
    Gtk::Entry& searchField() { return search_; }
    bool reloading() const { return reload_.running(); }

    class RowItem;
    class Cell;

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    AppModel& model_;
    Project project_;
    LibraryFilter filter_;
    std::vector<UUID> reloadKey_;
    LibraryReload reload_;
    int columns_ = 1;
    std::vector<LibraryRow> rows_;
    Glib::RefPtr<Gio::ListStore<RowItem>> store_;
    SegmentSwitch kindSwitch_;
    Gtk::Entry search_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListView list_;
    sigc::connection relayout_;

    std::vector<Project> order() const;
    void workspaceChanged();
    void updateRows();
};

}  // namespace lumbra
