/*
 * Fills one reused list row with a heading, a line of text or a row of cards. `show` replaces a
 * heading or note at once, but for cards it mostly records the entries and leaves the widgets to
 * `fill`, which builds or reuses them; `release` drops them and leaves a blank of the shared
 * height. `cards_` and `fillers_` are plain pointers to children the box holds, so taking a child
 * out must go with updating those lists. The keyboard goes to `keyboard_` before a focused card
 * loses its entry, and comes back once the row has that entry.
 */
#include "Toolbox/LibraryRowView.h"

#include <gtkmm/label.h>
#include <gtkmm/root.h>

#include <algorithm>

#include "Components/LetterTile.h"
#include "Model/TileInk.h"
#include "Tokens/Typography.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryKeyboard.h"

namespace lumbra {

// The card height and the clock are kept as references, so both must outlive the row. A changed
// height takes effect at the next `release`.
LibraryRowView::LibraryRowView(AppModel& model, LibraryKeyboard& keyboard, const int& cardHeight,
                               const std::function<Date()>& now)
    : model_(model), keyboard_(keyboard), cardHeight_(cardHeight), now_(now) {
    set_margin_start(LibraryRows::padding);
    set_margin_end(LibraryRows::padding);
    // Shown, the row's card takes the keyboard from the keeper.
    signal_map().connect([this] {
        // `holds` goes by the row's entries, not by its cards, so this can run before any card is
        // made.
        if (keyboard_.entry() && cardsRow() && holds(*keyboard_.entry())) keyboard_.settle();
    });
}

// Goes by each row's own position, not by the order of the list's children. A child with nothing
// inside gives a null, which the cast passes on.
LibraryRowView* LibraryRowView::at(Gtk::ListView& list, std::size_t position) {
    for (auto* child = list.get_first_child(); child; child = child->get_next_sibling())
        if (auto* row = dynamic_cast<LibraryRowView*>(child->get_first_child());
            row && row->cardsRow() && row->position() == position)
            return row;
    return nullptr;
}

// Measured from the scroller's top edge: a widget 200 high with its upper 50 scrolled out of sight
// gives -50 and 150.
std::optional<std::pair<double, double>> LibraryRowView::spanIn(Gtk::Widget& widget, Gtk::Widget& scroller) {
    graphene_rect_t bounds;
    if (!widget.get_mapped() || !gtk_widget_compute_bounds(widget.gobj(), scroller.gobj(), &bounds)) return std::nullopt;
    return std::pair{double(bounds.origin.y), double(bounds.origin.y + bounds.size.height)};
}

std::optional<std::size_t> LibraryRowView::position() const {
    auto at = item_ ? item_->get_position() : GTK_INVALID_LIST_POSITION;
    if (at == GTK_INVALID_LIST_POSITION) return std::nullopt;
    return std::size_t(at);
}

// Asks the cards themselves, so a stale row answers with what is on screen, while `holds` answers
// with what it was last handed.
LibraryCard* LibraryRowView::card(const std::string& entry) const {
    for (auto* card : cards_)
        if (card->entry().id() == entry) return card;
    return nullptr;
}

bool LibraryRowView::holds(const std::vector<LibraryEntry>& entries, const std::string& entry) {
    return std::any_of(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.id() == entry; });
}

// The root is null while the row is outside a window. Focus on the row itself doesn't count, only
// focus on something inside it.
bool LibraryRowView::holdsFocus() {
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    return focus && focus->is_ancestor(*this);
}

void LibraryRowView::show(const LibraryRow& row) {
    // Handed other entries while one of its cards has the keyboard: the keeper holds it
    // meanwhile, so no other card takes it, nor anything that shows.
    if (auto* focused = holdsFocus() ? LibraryKeyboard::cardOf(get_root()->get_focus()) : nullptr) {
        auto entry = focused->entry().id();
        if (!holds(row.entries, entry)) keyboard_.keep(entry);
    }
    // Worked out before the switch because it also decides there whether to fill at once: the
    // keyboard can go back only to a card that exists.
    bool keyboards = keyboard_.entry() && holds(row.entries, *keyboard_.entry());
    set_margin_top(row.top);
    set_margin_bottom(row.bottom);
    // Cards followed by cards keep their widgets for `fill` to reuse; any other change of kind
    // starts from an empty box. The first call clears too, since `kind_` starts out unset.
    if (row.kind != kind_) clear();
    kind_ = row.kind;
    switch (row.kind) {
    case LibraryRow::Kind::header: showHeader(row); break;
    case LibraryRow::Kind::cards:
        // The column count matters even with the same entries: two cards going from 3 columns to 4
        // need two fillers instead of one.
        if (row.entries != entries_ || row.columns != columns_) {
            entries_ = row.entries;
            columns_ = row.columns;
            // The pane shows the new entries in the cards, or takes them, once it knows
            // where the row stands: before the next frame is drawn.
            if (!cards_.empty()) {
                stale_ = true;
                queue_resize();
            }
        }
        // A row that has the keyboard, or is about to get it, can't wait for the pane to fill it.
        // Otherwise a row without cards takes the blank height, and one with cards goes on showing
        // the old ones.
        if (holdsFocus() || keyboards)
            fill();
        else if (cards_.empty())
            release();
        break;
    case LibraryRow::Kind::note: showNote(row); break;
    }
    // Its card takes the keyboard back from the keeper.
    if (keyboards) keyboard_.settle();
}

void LibraryRowView::fill() {
    if (!cardsRow() || (!stale_ && !cards_.empty())) return;
    stale_ = false;
    // Undoes the fixed height set by `release`, so the cards decide the height again.
    set_size_request(-1, -1);
    set_spacing(LibraryRows::gridSpacing);
    set_homogeneous(true);
    // A card keeps its entry where it can, and with it its preview's page: cards go to
    // their own entries first, then the others take what is left.
    std::vector<LibraryCard*> old = std::move(cards_), placed(entries_.size(), nullptr);
    cards_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        for (auto*& card : old)
            if (card && card->entry().path() == entries_[i].path()) std::swap(placed[i], card);
    // With cards for A, B and C and entries B and D, the pass above gives B's card place 0. Here D
    // takes A's card, the first one left, and C's stays in `old` to be removed. Each swap leaves a
    // null behind, so no card is used twice.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!placed[i])
            for (auto*& card : old)
                if (card) {
                    std::swap(placed[i], card);
                    break;
                }
        // A card matched by path may still differ in the rest of its entry, so it is compared
        // whole and shown again if needed.
        if (!placed[i])
            placed[i] = Gtk::make_managed<LibraryCard>(model_, entries_[i], now_);
        else if (placed[i]->entry() != entries_[i])
            placed[i]->show(entries_[i]);
    }
    for (auto* gone : old)
        if (gone) remove(*gone);
    // Moves only the cards whose neighbour before them is wrong. Each goes right after the
    // previous card, or at the start, which keeps the fillers from an earlier fill at the end.
    Gtk::Widget* previous = nullptr;
    for (auto* card : placed) {
        if (!card->get_parent())
            previous ? insert_child_after(*card, *previous) : insert_child_at_start(*card);
        else if (card->get_prev_sibling() != previous)
            previous ? reorder_child_after(*card, *previous) : reorder_child_at_start(*card);
        previous = card;
    }
    cards_ = std::move(placed);
    // A short last row keeps the columns' width.
    auto fillers = std::size_t(std::max(0, columns_ - int(entries_.size())));
    // Three entries in 4 columns leave one filler. The box is homogeneous, so an empty filler is
    // as wide as a card.
    for (; fillers_.size() > fillers; fillers_.pop_back()) remove(*fillers_.back());
    while (fillers_.size() < fillers) {
        fillers_.push_back(Gtk::make_managed<Gtk::Box>());
        append(*fillers_.back());
    }
}

// The entries stay, so a later `fill` can make the cards again without another `show`.
void LibraryRowView::release() {
    if (!cardsRow()) return;
    for (auto* card : cards_) remove(*card);
    for (auto* filler : fillers_) remove(*filler);
    cards_.clear();
    fillers_.clear();
    // With no cards left, none can be showing old entries; `fill` goes by the empty list instead.
    stale_ = false;
    set_size_request(-1, cardHeight_);
}

void LibraryRowView::clear() {
    while (auto* child = get_first_child()) remove(*child);
    cards_.clear();
    fillers_.clear();
    // Without this a heading or note would still claim to hold the entries of the cards row it
    // replaced.
    entries_.clear();
    stale_ = false;
    set_size_request(-1, -1);
    set_spacing(0);
    set_homogeneous(false);
    set_halign(Gtk::Align::FILL);
}

void LibraryRowView::showHeader(const LibraryRow& row) {
    clear();
    set_spacing(8);
    auto* tile = Gtk::make_managed<LetterTile>(row.project.initials(), TileInk::of(row.project), 18);
    tile->set_valign(Gtk::Align::CENTER);
    append(*tile);
    auto* name = Gtk::make_managed<Gtk::Label>(row.project.name);
    name->add_css_class(Typography::captionBold.cssClass());
    // A long project name is cut with an ellipsis instead of forcing the row wider.
    name->set_ellipsize(Pango::EllipsizeMode::END);
    append(*name);
    if (row.ownProject) {
        auto* own = Gtk::make_managed<Gtk::Label>("this project");
        own->add_css_class(Typography::caption.cssClass());
        own->add_css_class("fg-textMuted");
        append(*own);
    }
}

void LibraryRowView::showNote(const LibraryRow& row) {
    clear();
    auto* text = Gtk::make_managed<Gtk::Label>(row.text);
    text->add_css_class(Typography::caption.cssClass());
    text->add_css_class("fg-textMuted");
    text->set_wrap(true);
    text->set_justify(Gtk::Justification::CENTER);
    // Takes the whole width of the row, so the centred text stands in the middle of the pane.
    text->set_hexpand(true);
    append(*text);
}

}  // namespace lumbra
