#pragma once

// The widget of one row of the library's list, handed from row to row as the list
// scrolls: a project's heading, a row of cards or the line that says why nothing shows.
// A row of cards makes its cards only when the pane finds it near the visible part,
// before the frame that shows it is drawn; well away from it the row gives its cards
// back, and with them their pages, and keeps only a card's height. A row that holds
// cards keeps them when handed other entries, and shows those in them once it is near.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/listitem.h>
#include <gtkmm/listview.h>

#include "Toolbox/LibraryRows.h"

namespace lumbra {

class AppModel;
class LibraryCard;
class LibraryKeyboard;

class LibraryRowView : public Gtk::Box {
public:
    // `cardHeight`: the height a row of cards keeps without its cards; `now`, what its
    // cards' dates are said against.
    LibraryRowView(AppModel& model, LibraryKeyboard& keyboard, const int& cardHeight,
                   const std::function<Date()>& now);

    // The row view at `position` of `list` among the rows it has made, if a row of cards.
    static LibraryRowView* at(Gtk::ListView& list, std::size_t position);
    // The top and bottom of `widget` in `scroller`, when it is drawn.
    static std::optional<std::pair<double, double>> spanIn(Gtk::Widget& widget, Gtk::Widget& scroller);

    const std::vector<LibraryCard*>& cards() const { return cards_; }
    bool cardsRow() const { return kind_ == LibraryRow::Kind::cards; }
    bool holdsCards() const { return cardsRow() && !cards_.empty(); }
    // Holds cards that still show the entries it had before it was last handed some.
    bool stale() const { return stale_; }
    // The row's place in the list now, read from its list item; none while unbound.
    std::optional<std::size_t> position() const;
    LibraryCard* card(const std::string& entry) const;
    bool holds(const std::string& entry) const { return holds(entries_, entry); }
    bool holdsFocus();

    void show(const LibraryRow& row);
    // The list item the row is bound to, whose place it reads.
    void boundTo(Gtk::ListItem& item) { item_ = &item; }
    // Makes the row's cards, or shows its entries in the cards it has; with nothing
    // changed since, it changes nothing.
    void fill();
    // Lets the cards go, their pages with them; the row keeps the height they had.
    void release();

private:
    AppModel& model_;
    LibraryKeyboard& keyboard_;
    const int& cardHeight_;
    const std::function<Date()>& now_;
    std::optional<LibraryRow::Kind> kind_;
    Gtk::ListItem* item_ = nullptr;
    std::vector<LibraryEntry> entries_;
    int columns_ = 1;
    bool stale_ = false;
    std::vector<LibraryCard*> cards_;
    std::vector<Gtk::Widget*> fillers_;

    static bool holds(const std::vector<LibraryEntry>& entries, const std::string& entry);
    void clear();
    void showHeader(const LibraryRow& row);
    void showNote(const LibraryRow& row);
};

}  // namespace lumbra
