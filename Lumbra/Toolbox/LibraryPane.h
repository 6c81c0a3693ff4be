#pragma once

// The toolbox's library tab: every canvas and plan of every project as cards, grouped by
// project (the pane's own first, marked "this project"), narrowed by a kind filter and a
// search. While the pane is on screen it scans all projects again every two seconds,
// off the main loop, so what the assistant writes appears without any action; a change
// of the workspace's projects starts the loop again at once. A project whose folder
// doesn't answer is named at the foot of the list until it does. The grid's rows are handed
// from entry to entry as the list scrolls, and only the rows near the visible part hold
// cards: however long the library, a few screens' worth of cards exist, and a canvas
// card's live page goes with its card once the card is well out of view. A row the
// scroll brings near shows its cards' frames and titles in the frame it comes into view;
// only the live pages wait, made a few milliseconds' worth a frame once the rows settle.
// At rest it does no work: rows are judged only once the list's size, its scroll position
// or its rows changed, and the cards' dates are said again only when their words change.
// Every card is reached by keys (`LibraryKeyboard`).

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <giomm/liststore.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include "Components/ListValue.h"
#include "Components/SegmentSwitch.h"
#include "Model/Timer.h"
#include "Support/Observed.h"
#include "Toolbox/LibraryKeyboard.h"
#include "Toolbox/LibraryReload.h"
#include "Toolbox/LibraryRows.h"

namespace lumbra {

class AppModel;

// What the library's dates are said against, and the timer that says them again.
struct LibraryClock {
    std::function<Date()> now = Date::now;
    Timer timer = Timer::mainLoop();
};

class LibraryPane : public Gtk::Box {
public:
    LibraryPane(AppModel& model, Project project,
                std::chrono::milliseconds interval = LibraryReload::defaultInterval, LibraryClock clock = {});
    ~LibraryPane() override;

    // The last scan's entries; stored, and announced, only when they changed.
    Observed<std::vector<LibraryEntry>> items;

    const std::vector<LibraryRow>& rows() const { return rows_; }
    const LibraryFilter& filter() const { return filter_; }
    // What the scans still wait for, as the last of them left it.
    const LibraryWaiting& waiting() const { return waiting_; }
    SegmentSwitch& kindSwitch() { return kindSwitch_; }
    Gtk::Entry& searchField() { return search_; }
    bool reloading() const { return reload_.running(); }
    // How many scans have returned, alike or not: a check that nothing changed waits
    // for scans, not for a while.
    unsigned scans() const { return scans_; }
    // How many layouts the pane has judged which rows are near the view: at rest, none.
    unsigned reveals() const { return reveals_; }

private:
    // The grid's scroll view, which tells the pane whenever it is laid out at a new size.
    class Scroller : public Gtk::ScrolledWindow {
    public:
        explicit Scroller(std::function<void(int)> resized);

    protected:
        void size_allocate_vfunc(int width, int height, int baseline) override;

    private:
        std::function<void(int)> resized_;
        int width_ = -1, height_ = -1;
    };

    // The scroll view with the keyboard's keeper over it. Tab moves the keyboard through
    // the cards by the grid's order; neither the scroll view nor the keeper is a Tab stop,
    // not even while there are no cards.
    class Grid : public Glib::ExtraClassInit, public Gtk::Overlay {
    public:
        explicit Grid(LibraryPane& pane);
        LibraryPane& pane;

    private:
        static void classInit(void* klass, void*);
    };

    AppModel& model_;
    Project project_;
    LibraryClock clock_;
    LibraryFilter filter_;
    LibraryWaiting waiting_{true, {}};
    std::vector<UUID> reloadKey_;
    unsigned scans_ = 0;
    unsigned reveals_ = 0;
    LibraryReload reload_;
    int columns_ = 1;
    std::vector<LibraryRow> rows_;
    Glib::RefPtr<Gio::ListStore<ListValue<LibraryRow>>> store_;
    SegmentSwitch kindSwitch_;
    Gtk::Entry search_;
    Scroller scroller_;
    Gtk::ListView list_;
    Grid grid_;
    // The height a row of cards keeps without its cards: what one laid out had, until
    // then a card's preview and its two lines of text.
    int cardHeight_ = 180;
    LibraryKeyboard keyboard_;
    sigc::connection relayout_;
    // Each layout of the window, once the rows stand where they will be drawn.
    sigc::connection windowLaidOut_;
    // The list's size, its scroll position or its rows changed since rows near the view
    // were last judged.
    bool revealDue_ = true;
    sigc::connection painted_, pagesPass_;
    // While the pane is on screen, the cards' dates are said again when the first would
    // read differently: the round of the pass awaited, and when it comes.
    std::shared_ptr<unsigned> datesRound_;
    Date datesDue_;
    // Cards near the view wait for their boards' pages, made after a frame is drawn.
    bool pagesDue_ = false;

    std::vector<Project> order() const;
    void workspaceChanged();
    void updateRows();
    void resized(int width);
    void showDates();
    // Gives the rows near the visible part their cards and takes them from rows well
    // away: after the window's layout, before the frame is drawn.
    void revealCards();
    // Whether the list has placed the rows that fill its visible part; when not, it is
    // told to.
    bool rowsPlaced();
    // Makes the pages of the boards near the view, a few milliseconds' worth a frame.
    void makePages();
};

}  // namespace lumbra
