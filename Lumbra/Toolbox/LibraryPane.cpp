#include "Toolbox/LibraryPane.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/noselection.h>
#include <gtkmm/popover.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <utility>

#include "Components/Hairline.h"
#include "Components/LetterTile.h"
#include "Components/SideScroller.h"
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

// How long one pass may spend making board pages before the next frame is drawn.
constexpr auto pageBudget = std::chrono::milliseconds(8);

}  // namespace

// The widget of one row, handed from row to row as the list scrolls. A row of cards near
// the visible part makes its cards as it is handed its entries, or as the scroll brings
// it near, so a row scrolled into view shows their frames and titles in the frame it
// appears; their previews' pages come once the rows settle. Well away from it a row
// gives its cards back, and with them their pages, and keeps only a card's height. A
// row of cards that holds cards keeps them and shows the new entries in them.
class LibraryPane::Cell : public Gtk::Box {
public:
    explicit Cell(LibraryPane& pane) : pane_(pane) {
        set_margin_start(LibraryRows::padding);
        set_margin_end(LibraryRows::padding);
        // Shown, the row's card takes the keyboard from the keeper.
        signal_map().connect([this] {
            if (pane_.keyboardEntry_ && kind_ == LibraryRow::Kind::cards && holds(*pane_.keyboardEntry_)) pane_.settleKeyboard();
        });
    }

    const std::vector<LibraryCard*>& cards() const { return cards_; }
    bool holdsCards() const { return kind_ == LibraryRow::Kind::cards && !cards_.empty(); }
    bool cardsRow() const { return kind_ == LibraryRow::Kind::cards; }
    unsigned position() const { return position_; }
    LibraryCard* card(const std::string& entry) const {
        for (auto* card : cards_)
            if (card->entry().id() == entry) return card;
        return nullptr;
    }

    void show(const LibraryRow& row, unsigned position) {
        // Handed other entries while one of its cards has the keyboard: the keeper holds it
        // meanwhile, so no other card takes it, nor anything that shows.
        if (auto* focused = holdsFocus() ? pane_.cardOf(pane_.focus()) : nullptr) {
            auto entry = focused->entry().id();
            if (!holds(row, entry)) {
                pane_.keyboardEntry_ = entry;
                pane_.keep();
            }
        }
        bool keyboards = pane_.keyboardEntry_ && holds(row, *pane_.keyboardEntry_);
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
            if (pane_.nearRow(position) || holdsFocus() || keyboards)
                fill();
            else
                release();
            break;
        case LibraryRow::Kind::empty: showEmpty(row); break;
        }
        // Its card takes the keyboard back from the keeper.
        if (keyboards) pane_.settleKeyboard();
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

    static bool holds(const std::vector<LibraryEntry>& entries, const std::string& entry) {
        return std::any_of(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.id() == entry; });
    }
    static bool holds(const LibraryRow& row, const std::string& entry) { return holds(row.entries, entry); }
    bool holds(const std::string& entry) const { return holds(entries_, entry); }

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
      scroller_([this](int width) { widthChanged(width); }),
      grid_(*this) {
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
    scroller_.get_vadjustment()->signal_value_changed().connect(sigc::mem_fun(*this, &LibraryPane::scrolled));
    grid_.set_child(scroller_);
    keeper_.set_focusable(true);
    keeper_.set_can_target(false);
    keeper_.set_halign(Gtk::Align::START);
    keeper_.set_valign(Gtk::Align::START);
    Accessibility::setLabel(keeper_, "Library");
    grid_.add_overlay(keeper_);
    grid_.set_vexpand(true);
    // Ahead of the list's own keys and the cards' controls.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) { return keyPressed(key, state); }, false);
    grid_.add_controller(keys);
    append(grid_);

    items.changed.connect(sigc::mem_fun(*this, &LibraryPane::updateRows));
    model_.workspace.changed.connect(sigc::mem_fun(*this, &LibraryPane::workspaceChanged));
    // The loop runs only while the pane is on screen.
    signal_map().connect([this] { reload_.start(); });
    signal_unmap().connect([this] { reload_.stop(); });
    signal_realize().connect([this] {
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
            focusMoved_ = window->property_focus_widget().signal_changed().connect(sigc::mem_fun(*this, &LibraryPane::focusMoved));
        // Right after the frame: previews are not made while it is being painted.
        painted_ = get_frame_clock()->signal_paint().connect([this] {
            laidOut_ = true;
            laidOutAt_ = scroller_.get_vadjustment()->get_value();
            if (follow_.frames > 0 && !following_.connected())
                following_ = Glib::signal_idle().connect(
                    [this] {
                        followKeyboard();
                        return false;
                    },
                    afterLayout);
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
    signal_unrealize().connect([this] {
        painted_.disconnect();
        focusMoved_.disconnect();
    });
    updateRows();
}

LibraryPane::~LibraryPane() {
    relayout_.disconnect();
    painted_.disconnect();
    revealing_.disconnect();
    focusMoved_.disconnect();
    settle_.disconnect();
    following_.disconnect();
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

// The top and bottom of `row` in `scroller`, when it is drawn.
std::optional<std::pair<double, double>> spanIn(Gtk::Widget& row, Gtk::Widget& scroller) {
    graphene_rect_t bounds;
    if (!row.get_mapped() || !gtk_widget_compute_bounds(row.gobj(), scroller.gobj(), &bounds)) return std::nullopt;
    return std::pair{double(bounds.origin.y), double(bounds.origin.y + bounds.size.height)};
}

}  // namespace

LibraryCard* LibraryPane::cardOf(Gtk::Widget* focus) {
    for (auto* at = focus; at; at = at->get_parent())
        if (auto* card = dynamic_cast<LibraryCard*>(at)) return card;
    return nullptr;
}

Gtk::Widget* LibraryPane::focus() {
    auto* root = get_root();
    return root ? root->get_focus() : nullptr;
}

LibraryPane::Cell* LibraryPane::cellAt(std::size_t row) {
    for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling())
        if (auto* cell = dynamic_cast<Cell*>(child->get_first_child()); cell && cell->cardsRow() && cell->position() == row)
            return cell;
    return nullptr;
}

std::optional<LibraryPlace> LibraryPane::placeOf(const std::string& entry) const {
    for (std::size_t row = 0; row < rows_.size(); ++row)
        for (std::size_t column = 0; column < rows_[row].entries.size(); ++column)
            if (rows_[row].entries[column].id() == entry) return LibraryPlace{row, column};
    return std::nullopt;
}

std::optional<LibraryPlace> LibraryPane::keyboardPlace() {
    auto* focused = focus();
    if (focused && focused == &keeper_) return keyboardEntry_ ? placeOf(*keyboardEntry_) : std::nullopt;
    if (!focused || !focused->is_ancestor(list_)) return std::nullopt;
    for (auto* at = focused; at; at = at->get_parent()) {
        // An open menu has keys of its own.
        if (dynamic_cast<Gtk::Popover*>(at)) return std::nullopt;
        if (auto* card = dynamic_cast<LibraryCard*>(at)) return placeOf(card->entry().id());
    }
    return std::nullopt;
}

std::size_t LibraryPane::pageRows() const {
    double row = cardHeight_ + LibraryRows::gridSpacing;
    return std::size_t(std::max(1.0, std::round(scroller_.get_height() / row)));
}

bool LibraryPane::tab(bool backward) {
    auto* focused = focus();
    bool inside = focused && (focused == &keeper_ || focused->is_ancestor(list_));
    // The card's other controls first ("Use in Chat" while the pointer is over it).
    if (auto* card = inside ? cardOf(focused) : nullptr;
        card && card->child_focus(backward ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD))
        return true;
    auto to = LibraryRows::move(rows_, inside ? keyboardPlace() : std::nullopt,
                                backward ? LibraryKey::previous : LibraryKey::next, pageRows());
    if (!to) return false;
    reach(*to);
    return true;
}

bool LibraryPane::keyPressed(guint key, Gdk::ModifierType state) {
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
    auto held = GdkModifierType(state) & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);
    // Ctrl+Home and Ctrl+End as well.
    bool ends = move == LibraryKey::first || move == LibraryKey::last;
    if (held != 0 && !(ends && held == GDK_CONTROL_MASK)) return false;
    auto at = keyboardPlace();
    if (!at) return false;
    auto to = LibraryRows::move(rows_, at, *move, pageRows());
    if (!to) return true;
    // A page moves the view with the keyboard: the card reached stands where the one left
    // did.
    std::optional<double> top;
    if (move == LibraryKey::pageDown || move == LibraryKey::pageUp)
        if (auto* cell = cellAt(at->row); cell && cell->get_mapped())
            if (auto span = spanIn(*cell->get_parent(), scroller_)) top = span->first;
    reach(*to, top);
    return true;
}
void LibraryPane::reach(LibraryPlace place, std::optional<double> top) {
    keyboardEntry_ = rows_[place.row].entries[place.column].id();
    follow_ = {top, 8};
    auto* cell = cellAt(place.row);
    if (!cell || !cell->get_mapped()) {
        // Told to show the row, the list makes it, and maps it once laid out in view.
        gtk_widget_activate_action(GTK_WIDGET(list_.gobj()), "list.scroll-to-item", "u", guint(place.row));
        cell = cellAt(place.row);
    }
    if (cell) cell->fill();
    if (!giveCardKeyboard(cell)) keep();
    queue_draw();
}

bool LibraryPane::giveCardKeyboard(Cell* cell) {
    // Keys reach only a widget shown or shown before: one the list keeps out of view
    // would swallow them, so the keeper holds the keyboard until its row is shown.
    auto* card = cell && cell->get_mapped() ? cell->card(*keyboardEntry_) : nullptr;
    return card && card->menuButton().grab_focus();
}

void LibraryPane::keep() {
    if (auto place = keyboardEntry_ ? placeOf(*keyboardEntry_) : std::nullopt)
        Accessibility::setLabel(keeper_, LibraryCard::menuName(rows_[place->row].entries[place->column]));
    keeper_.grab_focus();
}

void LibraryPane::focusMoved() {
    auto* focused = focus();
    if (focused == &keeper_) return;
    // A card that went with its row, or its row's change, leaves the keyboard on the list.
    if (!focused || focused == &scroller_ || focused == &list_) {
        if (keyboardEntry_) settleKeyboard();
        return;
    }
    auto* card = focused->is_ancestor(list_) ? cardOf(focused) : nullptr;
    if (card)
        keyboardEntry_ = card->entry().id();
    else
        keyboardEntry_.reset();
}

void LibraryPane::settleKeyboard() {
    if (settle_.connected()) return;
    // After the list has handed out its rows: the keyboard moves only between them.
    settle_ = Glib::signal_idle().connect(
        [this] {
            auto* focused = focus();
            bool lost = !focused || focused == &scroller_ || focused == &list_;
            if (!keyboardEntry_ || !(lost || focused == &keeper_)) return false;
            auto place = placeOf(*keyboardEntry_);
            auto* cell = place ? cellAt(place->row) : nullptr;
            if (cell) cell->fill();
            if (!giveCardKeyboard(cell) && lost) keep();
            return false;
        },
        afterLayout);
}

void LibraryPane::followKeyboard() {
    if (follow_.frames <= 0) return;
    --follow_.frames;
    // Once its card has the keyboard and is laid out.
    Gtk::Widget* row = focus();
    while (row && row->get_parent() != &list_) row = row->get_parent();
    auto span = row ? spanIn(*row, scroller_) : std::nullopt;
    if (!span) {
        queue_draw();
        return;
    }
    auto adjustment = scroller_.get_vadjustment();
    double value = adjustment->get_value(), view = adjustment->get_page_size(), content = adjustment->get_upper();
    double start = value + span->first, end = value + span->second;
    double to = follow_.top ? std::clamp(start - *follow_.top, 0.0, std::max(0.0, content - view))
                            : SideScroller::offsetShowing(value, view, content, start, end);
    if (std::abs(to - value) < 0.5) {
        follow_ = {};
        return;
    }
    adjustment->set_value(to);
    // Rows laid out for the first time there may move it: looked at again after the next
    // layout.
    queue_draw();
}

LibraryPane::Scroller::Scroller(std::function<void(int)> laidOut)
    : Glib::ObjectBase("LumbraLibraryScroller"), laidOut_(std::move(laidOut)) {}

LibraryPane::Grid::Grid(LibraryPane& pane) : Glib::ObjectBase("LumbraLibraryGrid"), Glib::ExtraClassInit(classInit), pane(pane) {}

void LibraryPane::Grid::classInit(void* klass, void*) {
    GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget* widget, GtkDirectionType direction) -> gboolean {
        auto* grid = dynamic_cast<Grid*>(Glib::wrap(widget));
        if (!grid || (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)) return false;
        return grid->pane.tab(direction == GTK_DIR_TAB_BACKWARD);
    };
}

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

void LibraryPane::scrolled() {
    // The rows the scroll brings near the view make their cards before the frame that
    // shows them: by where the nearest drawn row now stands, the positions near the view
    // are reckoned, a row more either way for the project headings between. Rows there
    // that the list keeps undrawn, or gave their cards back while away, make them now;
    // rows it hands out for that frame make them as they come.
    double shift = scroller_.get_vadjustment()->get_value() - laidOutAt_, height = scroller_.get_height();
    std::optional<std::pair<unsigned, double>> nearest;  // a drawn row's position and top
    for (auto* row = list_.get_first_child(); row; row = row->get_next_sibling()) {
        auto* cell = dynamic_cast<Cell*>(row->get_first_child());
        auto span = cell && cell->cardsRow() ? spanIn(*row, scroller_) : std::nullopt;
        if (span && (!nearest || std::abs(span->first - shift) < std::abs(nearest->second)))
            nearest = std::pair{cell->position(), span->first - shift};
    }
    if (nearest) {
        double step = cardHeight_ + LibraryRows::gridSpacing, at = nearest->first, top = nearest->second;
        nearFrom_ = unsigned(std::max(0.0, at + std::floor((-height / 2 - top) / step) - 1));
        nearTo_ = unsigned(std::max(0.0, at + std::ceil((1.5 * height - top) / step) + 1));
        for (auto* row = list_.get_first_child(); row; row = row->get_next_sibling())
            if (auto* cell = dynamic_cast<Cell*>(row->get_first_child()); cell && !cell->holdsCards() && nearRow(cell->position()))
                cell->fill();
    }
    scheduleReveal();
}

void LibraryPane::revealCards() {
    // The list keeps many more rows than it shows. Rows within half a screen above and
    // below the visible part hold their cards, and their previews load; rows more than a
    // screen away give them back, unless they hold the keyboard. Between the two a row
    // keeps what it has, so a small scroll back and forth makes and drops nothing.
    double height = scroller_.get_height();
    std::optional<unsigned> first, last;
    auto begun = std::chrono::steady_clock::now();
    bool pageMade = false, morePages = false;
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
            // A board's page is what costs: a pass makes them for a few milliseconds at
            // most (one at least), so frames go on being drawn between them.
            for (auto* card : cell->cards()) {
                if (!card->awaitsPage()) {
                    card->setNearView(true);
                } else if (!pageMade || std::chrono::steady_clock::now() - begun < pageBudget) {
                    card->setNearView(true);
                    pageMade = true;
                } else {
                    morePages = true;
                }
            }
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
    if (morePages) scheduleReveal();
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
