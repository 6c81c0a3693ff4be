#include "Toolbox/LibraryPane.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/noselection.h>
#include <gtkmm/root.h>

#include <algorithm>
#include <utility>

#include "Components/Hairline.h"
#include "Components/LetterTile.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Model/TileInk.h"
#include "Styles/Accessibility.h"
#include "Tokens/Typography.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryStyle.h"

namespace lumbra {

namespace {

// Work that follows a layout runs next, ahead of the idle work of a busy main loop (a long
// transcript's text layout runs just below the redraw): the pane never waits for the
// loop to go quiet, or for the pointer, to take its columns and start its previews.
constexpr int afterLayout = G_PRIORITY_HIGH_IDLE + 10;

}  // namespace

// The widget of one row, handed from row to row as the list scrolls. A row of cards holds
// its cards only while it is near the visible part; further away it gives them back, and
// with them their pages, and keeps only a card's height. A row of cards that holds cards
// keeps them and shows the new entries in them.
class LibraryPane::Cell : public Gtk::Box {
public:
    explicit Cell(LibraryPane& pane) : pane_(pane) {
        set_margin_start(LibraryRows::padding);
        set_margin_end(LibraryRows::padding);
    }

    const std::vector<LibraryCard*>& cards() const { return cards_; }
    bool holdsCards() const { return kind_ == LibraryRow::Kind::cards && !cards_.empty(); }
    bool cardsRow() const { return kind_ == LibraryRow::Kind::cards; }
    unsigned position() const { return position_; }

    void show(const LibraryRow& row, unsigned position) {
        position_ = position;
        set_margin_top(row.top);
        set_margin_bottom(row.bottom);
        if (row.kind != kind_) clear();
        kind_ = row.kind;
        switch (row.kind) {
        case LibraryRow::Kind::header: showHeader(row); break;
        case LibraryRow::Kind::cards:
            entries_ = row.entries;
            columns_ = row.columns;
            if (pane_.nearRow(position) || holdsFocus())
                fill();
            else
                release();
            break;
        case LibraryRow::Kind::empty: showEmpty(row); break;
        }
        pane_.scheduleReveal();
    }

    // Makes the row's cards, or shows its entries in the cards it has.
    void fill() {
        if (kind_ != LibraryRow::Kind::cards) return;
        set_size_request(-1, -1);
        set_spacing(LibraryRows::gridSpacing);
        set_homogeneous(true);
        for (auto* filler : fillers_) remove(*filler);
        fillers_.clear();
        // A card keeps its entry where it can, and with it its preview's page: cards go to
        // their own entries first, then the others take what is left.
        std::vector<LibraryCard*> old = std::move(cards_), placed(entries_.size(), nullptr);
        cards_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            for (auto*& card : old)
                if (card && card->entry().path() == entries_[i].path()) std::swap(placed[i], card);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!placed[i])
                for (auto*& card : old)
                    if (card) {
                        std::swap(placed[i], card);
                        break;
                    }
            if (placed[i])
                placed[i]->show(entries_[i]);
            else
                placed[i] = Gtk::make_managed<LibraryCard>(pane_.model_, entries_[i]);
        }
        for (auto* gone : old)
            if (gone) remove(*gone);
        Gtk::Widget* previous = nullptr;
        for (auto* card : placed) {
            if (!card->get_parent())
                previous ? insert_child_after(*card, *previous) : insert_child_at_start(*card);
            else
                previous ? reorder_child_after(*card, *previous) : reorder_child_at_start(*card);
            previous = card;
        }
        cards_ = std::move(placed);
        // A short last row keeps the columns' width.
        for (auto i = int(entries_.size()); i < columns_; ++i) {
            auto* filler = Gtk::make_managed<Gtk::Box>();
            append(*filler);
            fillers_.push_back(filler);
        }
    }

    // Lets the cards go, their pages with them; the row keeps the height they had.
    void release() {
        if (kind_ != LibraryRow::Kind::cards) return;
        for (auto* card : cards_) remove(*card);
        for (auto* filler : fillers_) remove(*filler);
        cards_.clear();
        fillers_.clear();
        set_size_request(-1, pane_.cardHeight_);
    }

    bool holdsFocus() {
        auto* root = get_root();
        auto* focus = root ? root->get_focus() : nullptr;
        return focus && focus->is_ancestor(*this);
    }

private:
    LibraryPane& pane_;
    std::optional<LibraryRow::Kind> kind_;
    unsigned position_ = 0;
    std::vector<LibraryEntry> entries_;
    int columns_ = 1;
    std::vector<LibraryCard*> cards_;
    std::vector<Gtk::Widget*> fillers_;

    void clear() {
        while (auto* child = get_first_child()) remove(*child);
        cards_.clear();
        fillers_.clear();
        entries_.clear();
        set_size_request(-1, -1);
        set_spacing(0);
        set_homogeneous(false);
        set_halign(Gtk::Align::FILL);
    }

    void showHeader(const LibraryRow& row) {
        clear();
        set_spacing(8);
        auto* tile = Gtk::make_managed<LetterTile>(row.project.initials(), TileInk::of(row.project), 18);
        tile->set_valign(Gtk::Align::CENTER);
        append(*tile);
        auto* name = Gtk::make_managed<Gtk::Label>(row.project.name);
        name->add_css_class(Typography::captionBold.cssClass());
        name->set_ellipsize(Pango::EllipsizeMode::END);
        append(*name);
        if (row.ownProject) {
            auto* own = Gtk::make_managed<Gtk::Label>("this project");
            own->add_css_class(Typography::caption.cssClass());
            own->add_css_class("fg-textMuted");
            append(*own);
        }
    }

    void showEmpty(const LibraryRow& row) {
        clear();
        auto* text = Gtk::make_managed<Gtk::Label>(row.text);
        text->add_css_class(Typography::caption.cssClass());
        text->add_css_class("fg-textMuted");
        text->set_wrap(true);
        text->set_justify(Gtk::Justification::CENTER);
        text->set_hexpand(true);
        append(*text);
    }
};

LibraryPane::LibraryPane(AppModel& model, Project project, std::chrono::milliseconds interval)
    : Glib::ObjectBase("LumbraLibraryPane"),
      Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(model),
      project_(std::move(project)),
      reloadKey_(LibraryRows::reloadKey(*model.workspace)),
      reload_([this] { return order(); },
              [this](std::vector<LibraryEntry> found) {
                  ++scans_;
                  items.set(std::move(found));
              },
              interval),
      store_(Gio::ListStore<ListValue<LibraryRow>>::create()),
      kindSwitch_("Show",
                  {[this] { return std::string(filter_.kind ? LibraryEntry::rawValue(*filter_.kind) : "all"); },
                   [this](const std::string& id) {
                       if (id == "canvas")
                           filter_.kind = LibraryEntry::Kind::canvas;
                       else if (id == "plan")
                           filter_.kind = LibraryEntry::Kind::plan;
                       else
                           filter_.kind.reset();
                       kindSwitch_.refresh();
                       updateRows();
                   }},
                  {{"all", "All", std::nullopt}, {"canvas", "Canvases", std::nullopt}, {"plan", "Plans", std::nullopt}}),
      scroller_([this](int width) { widthChanged(width); }) {
    LibraryStyle::install();
    add_css_class("library-pane");
    add_css_class("bg-ground");

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    header->add_css_class("library-header");
    auto* icon = Gtk::make_managed<IconImage>(Iconoir::bookStack, 16);
    icon->add_css_class("fg-textMuted");
    icon->set_valign(Gtk::Align::CENTER);
    header->append(*icon);
    auto* title = Gtk::make_managed<Gtk::Label>("Library");
    title->add_css_class(Typography::captionBold.cssClass());
    title->set_hexpand(true);
    title->set_xalign(0);
    header->append(*title);
    kindSwitch_.set_valign(Gtk::Align::CENTER);
    header->append(kindSwitch_);
    search_.set_placeholder_text("Search");
    search_.add_css_class("library-search");
    search_.add_css_class(Typography::caption.cssClass());
    search_.set_size_request(140, 24);
    search_.set_valign(Gtk::Align::CENTER);
    Accessibility::setLabel(search_, "Search");
    search_.signal_changed().connect([this] {
        filter_.search = search_.get_text();
        updateRows();
    });
    header->append(search_);
    append(*header);
    append(*Gtk::make_managed<Hairline>());

    list_.set_model(Gtk::NoSelection::create(store_));
    list_.set_factory(listValueRows<LibraryRow, Cell>([this] { return Gtk::make_managed<Cell>(*this); }));
    list_.add_css_class("plain-list");
    list_.set_focusable(false);
    Accessibility::setLabel(list_, "Library");
    scroller_.set_child(list_);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_vexpand(true);
    scroller_.get_vadjustment()->signal_value_changed().connect(sigc::mem_fun(*this, &LibraryPane::scheduleReveal));
    append(scroller_);

    items.changed.connect(sigc::mem_fun(*this, &LibraryPane::updateRows));
    model_.workspace.changed.connect(sigc::mem_fun(*this, &LibraryPane::workspaceChanged));
    // The loop runs only while the pane is on screen.
    signal_map().connect([this] { reload_.start(); });
    signal_unmap().connect([this] { reload_.stop(); });
    signal_realize().connect([this] {
        // Right after the frame: previews are not made while it is being painted.
        painted_ = get_frame_clock()->signal_paint().connect([this] {
            laidOut_ = true;
            if (std::exchange(reveal_, false) && !revealing_.connected())
                revealing_ = Glib::signal_idle().connect(
                    [this] {
                        // Rows changed since that frame stand where they were drawn only
                        // in the next.
                        if (!laidOut_ || relayout_.connected())
                            scheduleReveal();
                        else
                            revealCards();
                        return false;
                    },
                    afterLayout);
        });
    });
    signal_unrealize().connect([this] { painted_.disconnect(); });
    updateRows();
}

LibraryPane::~LibraryPane() {
    relayout_.disconnect();
    painted_.disconnect();
    revealing_.disconnect();
}

std::vector<std::size_t> LibraryPane::rowsToTry(const std::vector<double>& tops, std::optional<std::size_t> at,
                                                bool backward) {
    std::vector<std::size_t> order(tops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return tops[a] < tops[b]; });
    if (backward) std::reverse(order.begin(), order.end());
    if (!at) return order;
    auto from = std::find(order.begin(), order.end(), *at);
    if (from == order.end()) return order;
    return {from + 1, order.end()};
}

std::vector<Project> LibraryPane::order() const { return LibraryRows::projectOrder(project_, *model_.workspace); }

void LibraryPane::workspaceChanged() {
    auto key = LibraryRows::reloadKey(*model_.workspace);
    if (key != reloadKey_) {
        reloadKey_ = std::move(key);
        if (get_mapped()) reload_.start();
    }
    // Names and the order of the groups may have changed.
    updateRows();
}

void LibraryPane::updateRows() {
    auto rows = LibraryRows::rows(*items, filter_, order(), project_.id, columns_);
    if (rows == rows_) return;
    rows_ = std::move(rows);
    std::vector<Glib::RefPtr<ListValue<LibraryRow>>> made;
    made.reserve(rows_.size());
    for (const auto& row : rows_) made.push_back(ListValue<LibraryRow>::create(row));
    laidOut_ = false;
    store_->splice(0, store_->get_n_items(), made);
}

namespace {

// Moves the keyboard by Tab along the rows of `list`, a list view: the list itself tries
// only the row next to the one with the keyboard, and leaves when that one (a project's
// heading) has no control.
bool tabAlongRows(GtkWidget* list, GtkDirectionType direction) {
    std::vector<std::pair<double, GtkWidget*>> rows;
    for (auto* row = gtk_widget_get_first_child(list); row; row = gtk_widget_get_next_sibling(row)) {
        graphene_point_t top;
        if (gtk_widget_get_mapped(row) && gtk_widget_compute_point(row, list, graphene_point_zero(), &top))
            rows.emplace_back(top.y, row);
    }
    auto* root = gtk_widget_get_root(list);
    auto* focus = root ? gtk_root_get_focus(root) : nullptr;
    std::vector<double> tops;
    std::optional<std::size_t> at;
    for (const auto& [top, row] : rows) {
        if (focus && gtk_widget_is_ancestor(focus, row)) at = tops.size();
        tops.push_back(top);
    }
    // Within its row first: the next card of the row.
    if (at && gtk_widget_child_focus(rows[*at].second, direction)) return true;
    for (auto index : LibraryPane::rowsToTry(tops, at, direction == GTK_DIR_TAB_BACKWARD)) {
        // A row whose cards went while it was away has them back once the keyboard comes.
        if (auto* cell = dynamic_cast<LibraryPane::Cell*>(Glib::wrap(gtk_widget_get_first_child(rows[index].second))))
            cell->fill();
        if (gtk_widget_child_focus(rows[index].second, direction)) return true;
    }
    return false;
}

// Scrolls `scroller` just enough that the row of its list with the keyboard shows whole.
void showFocusedRow(GtkWidget* scroller, GtkWidget* list) {
    auto* root = gtk_widget_get_root(scroller);
    GtkWidget* row = root ? gtk_root_get_focus(root) : nullptr;
    while (row && gtk_widget_get_parent(row) != list) row = gtk_widget_get_parent(row);
    graphene_rect_t bounds;
    if (!row || !gtk_widget_compute_bounds(row, scroller, &bounds)) return;
    auto* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    double top = bounds.origin.y, bottom = top + bounds.size.height, height = gtk_widget_get_height(scroller);
    double by = top < 0 ? top : bottom > height ? std::min(top, bottom - height) : 0;
    if (by != 0) gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + by);
}

void scrollerClassInit(void* klass, void*) {
    GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget* widget, GtkDirectionType direction) -> gboolean {
        auto* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
        if (!child) return false;
        bool moved = direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_TAB_BACKWARD
                         ? tabAlongRows(child, direction)
                         : gtk_widget_child_focus(child, direction);
        // The list doesn't follow the keyboard by itself.
        if (moved) showFocusedRow(widget, child);
        return moved;
    };
}

}  // namespace

LibraryPane::Scroller::Scroller(std::function<void(int)> laidOut)
    : Glib::ObjectBase("LumbraLibraryScroller"), Glib::ExtraClassInit(scrollerClassInit), laidOut_(std::move(laidOut)) {}

void LibraryPane::Scroller::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
    laidOut_(width);
}

void LibraryPane::scheduleReveal() {
    reveal_ = true;
    // Once the rows are laid out where they will be drawn: at the paint of the next frame,
    // which this asks for.
    queue_draw();
}

void LibraryPane::revealCards() {
    // The list keeps many more rows than it shows. Rows within half a screen above and
    // below the visible part hold their cards, and their previews load; rows more than a
    // screen away give them back, unless they hold the keyboard. Between the two a row
    // keeps what it has, so a small scroll back and forth makes and drops nothing.
    double height = scroller_.get_height();
    std::optional<unsigned> first, last;
    int laidOutHeight = 0;
    std::vector<Cell*> away;
    for (auto* row = list_.get_first_child(); row; row = row->get_next_sibling()) {
        auto* cell = dynamic_cast<Cell*>(row->get_first_child());
        if (!cell || !cell->cardsRow()) continue;
        graphene_rect_t bounds;
        bool placed = row->get_mapped() &&
                      gtk_widget_compute_bounds(GTK_WIDGET(cell->gobj()), GTK_WIDGET(scroller_.gobj()), &bounds);
        double top = placed ? bounds.origin.y : 0, bottom = placed ? top + bounds.size.height : 0;
        if (placed && bottom > -height / 2 && top < 1.5 * height) {
            // A row that held its cards in that frame has a card's height.
            if (cell->holdsCards() && !laidOutHeight) laidOutHeight = cell->get_height();
            cell->fill();
            for (auto* card : cell->cards()) card->setNearView(true);
            first = std::min(first.value_or(cell->position()), cell->position());
            last = std::max(last.value_or(cell->position()), cell->position());
        } else if ((!placed || bottom < -height || top > 2 * height) && !cell->holdsFocus()) {
            away.push_back(cell);
        }
    }
    if (first) {
        nearFrom_ = *first;
        nearTo_ = *last;
    }
    for (auto* cell : away) cell->release();
    if (laidOutHeight > 0 && laidOutHeight != cardHeight_) {
        cardHeight_ = laidOutHeight;
        for (auto* row = list_.get_first_child(); row; row = row->get_next_sibling())
            if (auto* cell = dynamic_cast<Cell*>(row->get_first_child()); cell && cell->cardsRow() && !cell->holdsCards())
                cell->release();
    }
}

void LibraryPane::widthChanged(int width) {
    scheduleReveal();
    if (LibraryRows::columns(width) == columns_ || relayout_.connected()) return;
    // The list is not changed while it is being laid out.
    relayout_ = Glib::signal_idle().connect(
        [this] {
            columns_ = LibraryRows::columns(scroller_.get_width());
            updateRows();
            return false;
        },
        afterLayout);
}

}  // namespace lumbra
