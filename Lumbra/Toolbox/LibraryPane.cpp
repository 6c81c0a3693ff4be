#include "Toolbox/LibraryPane.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/noselection.h>
#include <gtkmm/window.h>

#include "Components/Hairline.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Styles/Accessibility.h"
#include "Toolbox/AfterLayout.h"
#include "Tokens/Typography.h"
#include "Toolbox/LibraryCard.h"
#include "Toolbox/LibraryRowView.h"
#include "Toolbox/LibraryStyle.h"

namespace lumbra {

namespace {

// How long one pass may spend making board pages before the next frame is drawn.
constexpr auto pageBudget = std::chrono::milliseconds(8);

// Whether a row drawn at `span` is near the visible part of a list `height` tall: within
// half a screen above or below it.
bool nearView(std::pair<double, double> span, double height) {
    return span.second > -height / 2 && span.first < 1.5 * height;
}

// When the date of `entry`, said at `now`, next reads differently.
Date datesDueBy(Date now, const LibraryEntry& entry) {
    auto wait = LibraryCard::untilDateChanges(entry, now);
    return Date::fromUnix(now.unixSeconds() + std::chrono::duration<double>(wait).count());
}

}  // namespace

LibraryPane::LibraryPane(AppModel& model, Project project, std::chrono::milliseconds interval, LibraryClock clock)
    : Glib::ObjectBase("LumbraLibraryPane"),
      Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(model),
      project_(std::move(project)),
      clock_(std::move(clock)),
      reloadKey_(LibraryRows::reloadKey(*model.workspace)),
      reload_([this] { return order(); },
              [this](std::optional<std::vector<LibraryEntry>> found) {
                  ++scans_;
                  LibraryWaiting waiting;
                  for (const auto& project : reload_.waiting()) waiting.projects.push_back(project.name);
                  bool moved = waiting != waiting_;
                  waiting_ = std::move(waiting);
                  if (found) items.set(std::move(*found));
                  if (moved) updateRows();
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
      scroller_([this](int width) { resized(width); }),
      grid_(*this),
      keyboard_(list_, scroller_, rows_, cardHeight_) {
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
    auto rows = listValueRows<LibraryRow, LibraryRowView>(
        [this] { return Gtk::make_managed<LibraryRowView>(model_, keyboard_, cardHeight_, clock_.now); });
    // A row reads its place from its list item when it needs it: rows before it may
    // come or go without it being bound again.
    rows->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        if (auto* row = dynamic_cast<LibraryRowView*>(item->get_child())) row->boundTo(*item);
    });
    list_.set_factory(rows);
    list_.add_css_class("plain-list");
    list_.set_focusable(false);
    Accessibility::setLabel(list_, "Library");
    scroller_.set_child(list_);
    // The rows near the view are judged again once the list scrolls or changes its size.
    auto adjustment = scroller_.get_vadjustment();
    adjustment->signal_value_changed().connect([this] { revealDue_ = true; });
    adjustment->signal_changed().connect([this] { revealDue_ = true; });
    store_->signal_items_changed().connect([this](guint, guint, guint) { revealDue_ = true; });
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    grid_.set_child(scroller_);
    grid_.add_overlay(keyboard_.keeper());
    grid_.set_vexpand(true);
    // Ahead of the list's own keys and the cards' controls.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) { return keyboard_.keyPressed(key, state); }, false);
    grid_.add_controller(keys);
    append(grid_);

    items.changed.connect(sigc::mem_fun(*this, &LibraryPane::updateRows));
    model_.workspace.changed.connect(sigc::mem_fun(*this, &LibraryPane::workspaceChanged));
    // The loop runs only while the pane is on screen.
    signal_map().connect([this] {
        reload_.start();
        revealDue_ = true;
        datesRound_ = std::make_shared<unsigned>(0);
        showDates();
    });
    signal_unmap().connect([this] {
        reload_.stop();
        datesRound_.reset();
    });
    signal_realize().connect([this] {
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) keyboard_.attach(*window);
        // After the window's own layout, which places the rows: a scroll, a jump or new
        // rows are judged where they will be drawn, and cards made there are laid out
        // before the frame is.
        windowLaidOut_ = get_frame_clock()->signal_layout().connect([this] { revealCards(); });
        // Right after the frame: pages are not made while it is being painted.
        painted_ = get_frame_clock()->signal_paint().connect([this] {
            keyboard_.painted();
            if (pagesDue_ && !pagesPass_.connected())
                pagesPass_ = Glib::signal_idle().connect(
                    [this] {
                        makePages();
                        return false;
                    },
                    afterLayout);
        });
    });
    signal_unrealize().connect([this] {
        windowLaidOut_.disconnect();
        painted_.disconnect();
        pagesPass_.disconnect();
        keyboard_.detach();
    });
    updateRows();
}

LibraryPane::~LibraryPane() {
    relayout_.disconnect();
    windowLaidOut_.disconnect();
    painted_.disconnect();
    pagesPass_.disconnect();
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
    auto rows = LibraryRows::rows(*items, filter_, order(), project_.id, columns_, waiting_);
    if (rows == rows_) return;
    // Only the rows that changed are handed to the list: the others keep their widgets,
    // and their cards' pages.
    auto change = LibraryRows::change(rows_, rows);
    std::vector<Glib::RefPtr<ListValue<LibraryRow>>> made;
    made.reserve(change.afterEnd - change.first);
    for (auto i = change.first; i < change.afterEnd; ++i) made.push_back(ListValue<LibraryRow>::create(rows[i]));
    keyboard_.rowsChanging(change);
    rows_ = std::move(rows);
    store_->splice(guint(change.first), guint(change.beforeEnd - change.first), made);
    keyboard_.rowsChanged();
}

LibraryPane::Scroller::Scroller(std::function<void(int)> resized)
    : Glib::ObjectBase("LumbraLibraryScroller"), resized_(std::move(resized)) {}

LibraryPane::Grid::Grid(LibraryPane& pane) : Glib::ObjectBase("LumbraLibraryGrid"), Glib::ExtraClassInit(classInit), pane(pane) {}

void LibraryPane::Grid::classInit(void* klass, void*) {
    GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget* widget, GtkDirectionType direction) -> gboolean {
        auto* grid = dynamic_cast<Grid*>(Glib::wrap(widget));
        if (!grid || (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)) return false;
        return grid->pane.keyboard_.tab(direction == GTK_DIR_TAB_BACKWARD);
    };
}

void LibraryPane::Scroller::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    resized_(width);
}

void LibraryPane::revealCards() {
    // The list keeps many more rows than it shows. Rows within half a screen above and
    // below the visible part hold their cards; rows more than a screen away give them
    // back, unless they hold the keyboard. Between the two a row keeps what it has, so a
    // small scroll back and forth makes and drops nothing. Cards made here are laid out
    // in the same frame: the window lays itself out again before it is drawn.
    if (!get_mapped() || !revealDue_ || !rowsPlaced()) return;
    revealDue_ = false;
    ++reveals_;
    double height = scroller_.get_height();
    int laidOutHeight = 0;
    // A card come near whose date changes before the next pass of the dates.
    auto now = clock_.now();
    bool datesSooner = false;
    for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
        auto* row = dynamic_cast<LibraryRowView*>(child->get_first_child());
        if (!row || !row->cardsRow()) continue;
        auto span = child->get_mapped() ? LibraryRowView::spanIn(*row, scroller_) : std::nullopt;
        if (span && nearView(*span, height)) {
            // A row that held its cards as laid out has a card's height.
            if (row->holdsCards() && !row->stale() && !laidOutHeight) laidOutHeight = row->get_height();
            row->fill();
            for (auto* card : row->cards()) {
                datesSooner = datesSooner || (datesRound_ && datesDueBy(now, card->entry()) < datesDue_);
                if (card->awaitsPage())
                    pagesDue_ = true;
                else
                    card->setNearView(true);
            }
        } else if ((!span || span->second < -height || span->first > 2 * height) && !row->holdsFocus()) {
            row->release();
        } else if (row->stale()) {
            row->fill();
        }
    }
    if (datesSooner) showDates();
    if (laidOutHeight > 0 && laidOutHeight != cardHeight_) {
        cardHeight_ = laidOutHeight;
        for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling())
            if (auto* row = dynamic_cast<LibraryRowView*>(child->get_first_child()); row && !row->holdsCards())
                row->release();
    }
}

bool LibraryPane::rowsPlaced() {
    // Rows spliced in under the list's anchor, as when a short list grows back from its
    // top, can leave the list laid out with the new rows in view made but never placed:
    // below the last row it placed the view shows nothing, and nothing lays it out again.
    // Shown the first row it missed, the list anchors on it and places the rows from
    // there; the rows are judged once they are.
    double height = scroller_.get_height(), bottom = -1;
    std::optional<std::size_t> last;
    for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
        auto* row = dynamic_cast<LibraryRowView*>(child->get_first_child());
        auto span = row && child->get_mapped() ? LibraryRowView::spanIn(*row, scroller_) : std::nullopt;
        if (span && span->second > bottom) {
            bottom = span->second;
            last = row->position();
        }
    }
    if (!last || *last + 1 >= store_->get_n_items() || bottom >= height) return true;
    gtk_widget_activate_action(GTK_WIDGET(list_.gobj()), "list.scroll-to-item", "u", guint(*last + 1));
    return false;
}

void LibraryPane::makePages() {
    // A board's page is what costs: a pass makes them for a few milliseconds at most (one
    // at least), and each page made lays the window out again, so frames go on being
    // drawn between passes.
    pagesDue_ = false;
    double height = scroller_.get_height();
    auto begun = std::chrono::steady_clock::now();
    bool made = false;
    for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling()) {
        auto* row = dynamic_cast<LibraryRowView*>(child->get_first_child());
        auto span = row && row->holdsCards() && child->get_mapped() ? LibraryRowView::spanIn(*row, scroller_) : std::nullopt;
        if (!span || !nearView(*span, height)) continue;
        for (auto* card : row->cards()) {
            if (!card->awaitsPage()) continue;
            if (made && std::chrono::steady_clock::now() - begun >= pageBudget) {
                pagesDue_ = true;
                queue_draw();
                return;
            }
            card->setNearView(true);
            made = true;
        }
    }
}

void LibraryPane::resized(int width) {
    revealDue_ = true;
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

void LibraryPane::showDates() {
    // The cards that exist are those near the view: each says its date as of now, which
    // changes its text only where the words changed, and the next pass comes when the
    // first of them would read differently.
    auto now = clock_.now();
    auto next = LibraryCard::longestDateWait;
    for (auto* child = list_.get_first_child(); child; child = child->get_next_sibling())
        if (auto* row = dynamic_cast<LibraryRowView*>(child->get_first_child()))
            for (auto* card : row->cards()) {
                card->showDate(now);
                next = std::min(next, LibraryCard::untilDateChanges(card->entry(), now));
            }
    datesDue_ = Date::fromUnix(now.unixSeconds() + std::chrono::duration<double>(next).count());
    clock_.timer.after(next, [this, live = std::weak_ptr<unsigned>(datesRound_), round = ++*datesRound_] {
        if (auto current = live.lock(); current && *current == round) showDates();
    });
}

}  // namespace lumbra
