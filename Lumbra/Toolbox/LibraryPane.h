#pragma once

// The toolbox's library tab: every canvas and plan of every project as cards, grouped by
// project (the pane's own first, marked "this project"), narrowed by a kind filter and a
// search. While the pane is on screen it scans all projects again every two seconds,
// off the main loop, so what the assistant writes appears without any action; a change
// of the workspace's projects starts the loop again at once. The grid's rows are handed
// from entry to entry as the list scrolls, and only the rows near the visible part hold
// cards: however long the library, a few screens' worth of cards exist, and a canvas
// card's live page goes with its card once the card is well out of view. A row the
// scroll brings near shows its cards' frames and titles in the frame it comes into view;
// only the live pages wait, made a few milliseconds' worth a frame once the rows settle.
// Every card is reached by keys, by the grid's order whichever rows hold cards: Tab, the
// arrows, Page Up and Down, Home and End; the card with the keyboard keeps it while its
// row is scrolled away and back.

#include <chrono>
#include <functional>
#include <optional>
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
#include "Support/Observed.h"
#include "Toolbox/LibraryReload.h"
#include "Toolbox/LibraryRows.h"

namespace lumbra {

class AppModel;
class LibraryCard;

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

    class Cell;

private:
    // The grid's scroll view, which tells the pane its width whenever it is laid out.
    class Scroller : public Gtk::ScrolledWindow {
    public:
        explicit Scroller(std::function<void(int)> laidOut);

    protected:
        void size_allocate_vfunc(int width, int height, int baseline) override;

    private:
        std::function<void(int)> laidOut_;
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
    Grid grid_;
    // Holds the keyboard for a card whose row is away (handed to another entry, not made
    // yet or not shown), until its row is back: it draws nothing, so shows no ring.
    Gtk::Box keeper_;
    // The entry whose card has the keyboard, by its id, also while its row is away.
    std::optional<std::string> keyboardEntry_;
    // Scrolling follows the keyboard to its card once it is laid out: to where the card
    // before it stood on screen (a page key), else as little as shows it whole.
    struct Follow {
        std::optional<double> top;
        int frames = 0;
    } follow_;
    sigc::connection focusMoved_, settle_, following_;
    sigc::connection relayout_;
    // The cards are judged near the visible part or not once the frame after a change is
    // painted, so with the rows where they are drawn.
    sigc::connection painted_;
    sigc::connection revealing_;
    bool reveal_ = false;
    bool laidOut_ = false;
    // Where the list was scrolled to when it was last drawn: its rows stand there until
    // it is laid out again.
    double laidOutAt_ = 0;
    // The rows near the visible part, by position: found there after a frame, and
    // reckoned from the kept rows as the list scrolls. A row handed out there makes its
    // cards at once, so the frame that first shows it has them.
    unsigned nearFrom_ = 0, nearTo_ = 8;
    // The height a row of cards keeps without its cards: what one laid out had, until
    // then a card's preview and its two lines of text.
    int cardHeight_ = 180;

    // The card of `focus`, a widget in the list, or none.
    static LibraryCard* cardOf(Gtk::Widget* focus);
    Gtk::Widget* focus();
    Cell* cellAt(std::size_t row);
    bool nearRow(unsigned position) const { return position >= nearFrom_ && position <= nearTo_; }
    std::optional<LibraryPlace> placeOf(const std::string& entry) const;
    // Where the keyboard is in the grid: on a card (not in its open menu), or on the
    // keeper for the card it holds it for. None elsewhere.
    std::optional<LibraryPlace> keyboardPlace();
    std::size_t pageRows() const;
    // Tab and Shift+Tab: false when the keyboard leaves the grid.
    bool tab(bool backward);
    bool keyPressed(guint key, Gdk::ModifierType state);
    // Puts the keyboard on the card at `place`, making its row, and scrolls to it.
    void reach(LibraryPlace place, std::optional<double> top = std::nullopt);
    // The card of `keyboardEntry_` in `cell` takes the keyboard, if the row is shown.
    bool giveCardKeyboard(Cell* cell);
    // The keeper takes the keyboard for the card of `keyboardEntry_`.
    void keep();
    void focusMoved();
    // A row holding the keyboard's card is shown: the card takes it back from the keeper.
    void settleKeyboard();
    void followKeyboard();
    std::vector<Project> order() const;
    void workspaceChanged();
    void updateRows();
    void widthChanged(int width);
    void scrolled();
    // Gives the rows near the visible part their cards, whose previews then load, and
    // takes them from rows well away.
    void scheduleReveal();
    void revealCards();
};

}  // namespace lumbra
