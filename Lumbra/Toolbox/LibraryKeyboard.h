#pragma once

// The keyboard in the library's grid. Keys move it card by card by the grid's order,
// whichever rows hold cards (`LibraryRows::move`): Tab and Shift+Tab, the arrows, Page Up
// and Down, Home and End; scrolling follows it to the card it reaches, and to the first
// row of cards with the list's top, its heading in view. The card with the
// keyboard keeps it while its row is scrolled away: a keeper holds it meanwhile, a stop
// of no size that draws nothing and speaks as the card's menu does, and gives it back
// once the card's row is shown again; Return and Space on it bring the card back and open
// its menu, as on the card. Keys reach only shown widgets, so a card whose row
// the list keeps out of view never takes the keyboard.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>

#include "Toolbox/LibraryRows.h"

namespace lumbra {

class LibraryCard;
class LibraryRowView;

class LibraryKeyboard {
public:
    // `rows` is the list's rows as the pane shows them; `cardHeight`, the height a row of
    // cards has on screen.
    LibraryKeyboard(Gtk::ListView& list, Gtk::ScrolledWindow& scroller, const std::vector<LibraryRow>& rows,
                    const int& cardHeight);
    ~LibraryKeyboard();
    LibraryKeyboard(const LibraryKeyboard&) = delete;
    LibraryKeyboard& operator=(const LibraryKeyboard&) = delete;

    // The stop that holds the keyboard for a card whose row is away; the pane lays it over
    // the list.
    Gtk::Widget& keeper() { return keeper_; }
    // The entry whose card has the keyboard, by its id, also while its row is away.
    const std::optional<std::string>& entry() const { return entry_; }

    // Tab and Shift+Tab: false when the keyboard leaves the grid.
    bool tab(bool backward);
    // The arrows, Page Up and Down, Home and End: whether the key was taken.
    bool keyPressed(guint key, Gdk::ModifierType state);
    // The keeper takes the keyboard for the card of `entry`, whose row is going away.
    void keep(const std::string& entry);
    // A row holding the keyboard's card is shown or handed its entries: the card takes the
    // keyboard back from the keeper once the list has handed out its rows.
    void settle();
    // Around a change of the list's rows, which makes new widgets for the rows changed
    // (`change`): a card with the keyboard among them lends it to the keeper, and takes it
    // back wherever the change put it, the view following it to where it stood on screen.
    void rowsChanging(const LibraryChange& change);
    void rowsChanged();
    // Once the window is realized: the keyboard's moves are followed, and each frame
    // painted scrolls on towards the card a key reached.
    void attach(Gtk::Window& window);
    void detach();
    void painted();

    // The library card holding `focus`, a widget in the list, or none.
    static LibraryCard* cardOf(Gtk::Widget* focus);

    // Where the view goes to follow the keyboard to a row of cards that spans `row` of the
    // list (top and bottom), the view `view` tall and scrolled to `value` of a list
    // `content` tall. With `top` (a page), the row stands that far below the view's top;
    // else the view moves as little as shows the row whole. The first row of cards
    // (`first`) brings the list's top with it, its project's heading, when both fit: the
    // list is seen from its start, as the last row shows its end.
    static double followTo(double value, double view, double content, std::pair<double, double> row,
                           std::optional<double> top, bool first);

private:
    Gtk::ListView& list_;
    Gtk::ScrolledWindow& scroller_;
    const std::vector<LibraryRow>& rows_;
    const int& cardHeight_;
    Gtk::Box keeper_;
    bool keeperShown_ = false;
    std::optional<std::string> entry_;
    // Scrolling follows the keyboard to its card once it is laid out: to where the card
    // before it stood on screen (a page key), else as little as shows it whole.
    struct Follow {
        std::optional<double> top;
        int frames = 0;
        bool first = false;  // to the first row of cards
    } follow_;
    // Return or Space came on the keeper: the card's menu opens once the card is back.
    bool menuDue_ = false;
    // The card with the keyboard while the rows change, and where its row stood on screen.
    struct Lent {
        std::string entry;
        std::optional<double> top;
    };
    std::optional<Lent> lent_;
    sigc::connection focusMoved_, settle_, following_;

    Gtk::Widget* focus();
    std::optional<LibraryPlace> placeOf(const std::string& entry) const;
    // Where the keyboard is in the grid: on a card (not in its open menu), or on the
    // keeper for the card it holds it for. None elsewhere.
    std::optional<LibraryPlace> place();
    std::size_t pageRows() const;
    // Puts the keyboard on the card at `place`, making its row, and scrolls to it.
    void reach(LibraryPlace place, std::optional<double> top = std::nullopt);
    // The card of `entry_` in `row` takes the keyboard, if the row is shown.
    bool giveCard(LibraryRowView* row);
    void keep();
    // The keeper is in the accessibility tree only while it holds the keyboard.
    void showKeeper(bool shown);
    void focusMoved();
    void follow();
    void openMenu();
};

}  // namespace lumbra
