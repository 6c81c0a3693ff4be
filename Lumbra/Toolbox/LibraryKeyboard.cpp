#include "Toolbox/LibraryKeyboard.h"

#include <glibmm/main.h>
#include <gtkmm/popover.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "Components/SideScroller.h"
#include "Styles/Accessibility.h"
#include "Toolbox/AfterLayout.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryRowView.h"

namespace lumbra {

LibraryKeyboard::LibraryKeyboard(Gtk::ListView& list, Gtk::ScrolledWindow& scroller,
                                 const std::vector<LibraryRow>& rows, const int& cardHeight)
    : list_(list), scroller_(scroller), rows_(rows), cardHeight_(cardHeight) {
    // To assistive technology the keeper is the card's menu button it stands in for, and
    // only while it holds the keyboard: else it is no control at all.
    keeper_.property_accessible_role() = Gtk::Accessible::Role::BUTTON;
    keeper_.set_focusable(true);
    keeper_.set_can_target(false);
    keeper_.set_halign(Gtk::Align::START);
    keeper_.set_valign(Gtk::Align::START);
    Accessibility::setHidden(keeper_, true);
}

LibraryKeyboard::~LibraryKeyboard() {
    focusMoved_.disconnect();
    settle_.disconnect();
    following_.disconnect();
}

void LibraryKeyboard::attach(Gtk::Window& window) {
    focusMoved_ = window.property_focus_widget().signal_changed().connect(sigc::mem_fun(*this, &LibraryKeyboard::focusMoved));
}

void LibraryKeyboard::detach() { focusMoved_.disconnect(); }

LibraryCard* LibraryKeyboard::cardOf(Gtk::Widget* focus) {
    for (auto* at = focus; at; at = at->get_parent())
        if (auto* card = dynamic_cast<LibraryCard*>(at)) return card;
    return nullptr;
}

Gtk::Widget* LibraryKeyboard::focus() {
    auto* root = list_.get_root();
    return root ? root->get_focus() : nullptr;
}

std::optional<LibraryPlace> LibraryKeyboard::placeOf(const std::string& entry) const {
    for (std::size_t row = 0; row < rows_.size(); ++row)
        for (std::size_t column = 0; column < rows_[row].entries.size(); ++column)
            if (rows_[row].entries[column].id() == entry) return LibraryPlace{row, column};
    return std::nullopt;
}

std::optional<LibraryPlace> LibraryKeyboard::place() {
    auto* focused = focus();
    if (focused && focused == &keeper_) return entry_ ? placeOf(*entry_) : std::nullopt;
    if (!focused || !focused->is_ancestor(list_)) return std::nullopt;
    for (auto* at = focused; at; at = at->get_parent()) {
        // An open menu has keys of its own.
        if (dynamic_cast<Gtk::Popover*>(at)) return std::nullopt;
        if (auto* card = dynamic_cast<LibraryCard*>(at)) return placeOf(card->entry().id());
    }
    return std::nullopt;
}

std::size_t LibraryKeyboard::pageRows() const {
    double row = cardHeight_ + LibraryRows::gridSpacing;
    return std::size_t(std::max(1.0, std::round(scroller_.get_height() / row)));
}

bool LibraryKeyboard::tab(bool backward) {
    auto* focused = focus();
    bool inside = focused && (focused == &keeper_ || focused->is_ancestor(list_));
    // The card's other controls first ("Use in Chat" while the pointer is over it).
    if (auto* card = inside ? cardOf(focused) : nullptr;
        card && card->child_focus(backward ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD))
        return true;
    auto to = LibraryRows::move(rows_, inside ? place() : std::nullopt,
                                backward ? LibraryKey::previous : LibraryKey::next, pageRows());
    if (!to) return false;
    reach(*to);
    return true;
}

bool LibraryKeyboard::keyPressed(guint key, Gdk::ModifierType state) {
    auto held = GdkModifierType(state) & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);
    // Return and Space on the keeper do what they do on the card's menu: the card comes
    // back into view and its menu opens there.
    bool press = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter || key == GDK_KEY_space ||
                 key == GDK_KEY_KP_Space;
    if (press && held == 0 && focus() == &keeper_) {
        if (auto at = entry_ ? placeOf(*entry_) : std::nullopt) {
            reach(*at);
            menuDue_ = true;
            openMenu();
        }
        return true;
    }
    std::optional<LibraryKey> move;
    switch (key) {
    case GDK_KEY_Left: case GDK_KEY_KP_Left: move = LibraryKey::left; break;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: move = LibraryKey::right; break;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: move = LibraryKey::up; break;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: move = LibraryKey::down; break;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: move = LibraryKey::pageUp; break;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: move = LibraryKey::pageDown; break;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: move = LibraryKey::first; break;
    case GDK_KEY_End: case GDK_KEY_KP_End: move = LibraryKey::last; break;
    default: return false;
    }
    // Ctrl+Home and Ctrl+End as well.
    bool ends = move == LibraryKey::first || move == LibraryKey::last;
    if (held != 0 && !(ends && held == GDK_CONTROL_MASK)) return false;
    auto at = place();
    if (!at) return false;
    auto to = LibraryRows::move(rows_, at, *move, pageRows());
    if (!to) return true;
    // A page moves the view with the keyboard: the card reached stands where the one left
    // did.
    std::optional<double> top;
    if (move == LibraryKey::pageDown || move == LibraryKey::pageUp)
        if (auto* row = LibraryRowView::at(list_, at->row); row && row->get_mapped())
            if (auto span = LibraryRowView::spanIn(*row->get_parent(), scroller_)) top = span->first;
    reach(*to, top);
    return true;
}

void LibraryKeyboard::reach(LibraryPlace place, std::optional<double> top) {
    entry_ = rows_[place.row].entries[place.column].id();
    auto first = LibraryRows::move(rows_, std::nullopt, LibraryKey::first, 1);
    follow_ = {top, 8, first && first->row == place.row};
    auto* row = LibraryRowView::at(list_, place.row);
    if (!row || !row->get_mapped()) {
        // Told to show the row, the list makes it, and maps it once laid out in view.
        gtk_widget_activate_action(GTK_WIDGET(list_.gobj()), "list.scroll-to-item", "u", guint(place.row));
        row = LibraryRowView::at(list_, place.row);
    }
    if (row) row->fill();
    if (!giveCard(row)) keep();
    // The first row of cards comes with the list's top, its heading, in the frame that
    // shows it: told after the card took the keyboard, which scrolls the list to the card.
    if (follow_.first) gtk_widget_activate_action(GTK_WIDGET(list_.gobj()), "list.scroll-to-item", "u", 0u);
    list_.queue_draw();
}

bool LibraryKeyboard::giveCard(LibraryRowView* row) {
    // Keys reach only a widget shown or shown before: one the list keeps out of view
    // would swallow them, so the keeper holds the keyboard until its row is shown.
    auto* card = row && row->get_mapped() ? row->card(*entry_) : nullptr;
    return card && card->menuButton().grab_focus();
}

void LibraryKeyboard::keep(const std::string& entry) {
    entry_ = entry;
    keep();
}

void LibraryKeyboard::keep() {
    if (auto at = entry_ ? placeOf(*entry_) : std::nullopt)
        Accessibility::setLabel(keeper_, LibraryCard::menuName(rows_[at->row].entries[at->column]));
    showKeeper(true);
    keeper_.grab_focus();
}

void LibraryKeyboard::showKeeper(bool shown) {
    if (shown == keeperShown_) return;
    keeperShown_ = shown;
    Accessibility::setHidden(keeper_, !shown);
}

void LibraryKeyboard::focusMoved() {
    auto* focused = focus();
    if (focused == &keeper_) return;
    showKeeper(false);
    // A card that went with its row, or its row's change, leaves the keyboard on the list.
    if (!focused || focused == &scroller_ || focused == &list_) {
        if (entry_) settle();
        return;
    }
    auto* card = focused->is_ancestor(list_) ? cardOf(focused) : nullptr;
    if (card)
        entry_ = card->entry().id();
    else
        entry_.reset();
    if (!card || !entry_) menuDue_ = false;
    openMenu();
}

void LibraryKeyboard::settle() {
    if (settle_.connected()) return;
    // After the list has handed out its rows: the keyboard moves only between them.
    settle_ = Glib::signal_idle().connect(
        [this] {
            auto* focused = focus();
            bool lost = !focused || focused == &scroller_ || focused == &list_;
            if (!entry_ || !(lost || focused == &keeper_)) return false;
            auto at = placeOf(*entry_);
            auto* row = at ? LibraryRowView::at(list_, at->row) : nullptr;
            if (row) row->fill();
            if (!giveCard(row) && lost) keep();
            return false;
        },
        afterLayout);
}

void LibraryKeyboard::painted() {
    if (follow_.frames > 0 && !following_.connected())
        following_ = Glib::signal_idle().connect(
            [this] {
                follow();
                return false;
            },
            afterLayout);
}

void LibraryKeyboard::follow() {
    if (follow_.frames <= 0) return;
    --follow_.frames;
    // Once its card has the keyboard and is laid out.
    Gtk::Widget* row = focus();
    while (row && row->get_parent() != &list_) row = row->get_parent();
    auto span = row ? LibraryRowView::spanIn(*row, scroller_) : std::nullopt;
    if (!span) {
        list_.queue_draw();
        openMenu();
        return;
    }
    auto adjustment = scroller_.get_vadjustment();
    double value = adjustment->get_value();
    double to = followTo(value, adjustment->get_page_size(), adjustment->get_upper(),
                         {value + span->first, value + span->second}, follow_.top, follow_.first);
    if (std::abs(to - value) < 0.5) {
        follow_ = {};
        openMenu();
        return;
    }
    adjustment->set_value(to);
    // Rows laid out for the first time there may move it: looked at again after the next
    // layout.
    list_.queue_draw();
    openMenu();
}

double LibraryKeyboard::followTo(double value, double view, double content, std::pair<double, double> row,
                                 std::optional<double> top, bool first) {
    if (first && row.second <= view) return 0;
    return top ? std::clamp(row.first - *top, 0.0, std::max(0.0, content - view))
               : SideScroller::offsetShowing(value, view, content, row.first, row.second);
}

void LibraryKeyboard::openMenu() {
    // Once the card has the keyboard and stands where it will stay.
    if (!menuDue_ || follow_.frames > 0) return;
    auto* card = cardOf(focus());
    if (!card || !entry_ || card->entry().id() != *entry_) return;
    menuDue_ = false;
    card->menuButton().popup();
}

void LibraryKeyboard::rowsChanging(const LibraryChange& change) {
    lent_.reset();
    auto* focused = focus();
    auto at = focused && focused->is_ancestor(list_) ? place() : std::nullopt;
    auto* card = at && at->row >= change.first && at->row < change.beforeEnd ? cardOf(focused) : nullptr;
    if (!card) return;
    Gtk::Widget* row = card;
    while (row && row->get_parent() != &list_) row = row->get_parent();
    auto span = row ? LibraryRowView::spanIn(*row, scroller_) : std::nullopt;
    lent_ = Lent{card->entry().id(), span ? std::optional(span->first) : std::nullopt};
    keep(lent_->entry);
}

void LibraryKeyboard::rowsChanged() {
    auto lent = std::move(lent_);
    lent_.reset();
    if (!lent || focus() != &keeper_) return;
    if (auto at = placeOf(lent->entry)) reach(*at, lent->top);
}

}  // namespace lumbra
