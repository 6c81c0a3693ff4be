#pragma once

// The toolbox's library tab: every canvas and plan of every project as cards, grouped by
// project (the pane's own first, marked "this project"), narrowed by a kind filter and a
// search. While the pane is on screen it scans all projects again every two seconds,
// off the main loop, so what the assistant writes appears without any action; a change
// of the workspace's projects starts the loop again at once. The grid's rows are handed
// from entry to entry as the list scrolls, and only the rows near the visible part hold
// cards: however long the library, a few screens' worth of cards exist, and a canvas
// card's live page goes with its card once the card is well out of view.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <giomm/liststore.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>

#include "Components/ListValue.h"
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
    // How many scans have returned, alike or not: a check that nothing changed waits
    // for scans, not for a while.
    unsigned scans() const { return scans_; }

    // The grid's rows, by the tops they are drawn at, in the order Tab (or Shift+Tab when
    // `backward`) tries them from the row at `at` (none: from outside the grid): the rows
    // after it, or before it, nearest first. A row without a control (a project's
    // heading) is passed over, not where the keyboard leaves the grid.
    static std::vector<std::size_t> rowsToTry(const std::vector<double>& tops, std::optional<std::size_t> at,
                                              bool backward);

    class Cell;

private:
    // The grid's scroll view, which tells the pane its width whenever it is laid out.
    // The cards' own controls take the focus, Tab going through them in the grid's
    // order; the scroller itself is no Tab stop, not even while there are no cards.
    class Scroller : public Glib::ExtraClassInit, public Gtk::ScrolledWindow {
    public:
        explicit Scroller(std::function<void(int)> laidOut);

    protected:
        void size_allocate_vfunc(int width, int height, int baseline) override;

    private:
        std::function<void(int)> laidOut_;
    };

    AppModel& model_;
    Project project_;
    LibraryFilter filter_;
    std::vector<UUID> reloadKey_;
    unsigned scans_ = 0;
    LibraryReload reload_;
    int columns_ = 1;
    std::vector<LibraryRow> rows_;
    Glib::RefPtr<Gio::ListStore<ListValue<LibraryRow>>> store_;
    SegmentSwitch kindSwitch_;
    Gtk::Entry search_;
    Scroller scroller_;
    Gtk::ListView list_;
    sigc::connection relayout_;
    // The cards are judged near the visible part or not once the frame after a change is
    // painted, so with the rows where they are drawn.
    sigc::connection painted_;
    sigc::connection revealing_;
    bool reveal_ = false;
    bool laidOut_ = false;
    // The rows found near the visible part the last time, by position: a row bound there
    // makes its cards at once, so the frame that first shows it has them.
    unsigned nearFrom_ = 0, nearTo_ = 8;
    // The height a row of cards keeps without its cards: what one laid out had, until
    // then a card's preview and its two lines of text.
    int cardHeight_ = 180;

    bool nearRow(unsigned position) const { return position >= nearFrom_ && position <= nearTo_; }
    std::vector<Project> order() const;
    void workspaceChanged();
    void updateRows();
    void widthChanged(int width);
    // Gives the rows near the visible part their cards, whose previews then load, and
    // takes them from rows well away.
    void scheduleReveal();
    void revealCards();
};

}  // namespace lumbra
