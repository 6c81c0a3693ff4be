/*
 * Builds the sidebar and keeps its list and footer in step with the model. A change of workspace,
 * selection or chat status goes through scheduleRows to updateRows, which works out all rows, cuts
 * them to listLimit_ and splices the difference from listed_ into the store; the list view then
 * has a Cell show each bound value. The limit starts at a screenful and is lifted after the first
 * painted frame. The footer takes a shorter path: a new remote status redraws it at once.
 */
#include "Shell/Sidebar.h"

#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gdkmm/monitor.h>
#include <glibmm/main.h>
#include <gtkmm/noselection.h>
#include <gtkmm/window.h>
#include <gtkmm/windowhandle.h>

#include <limits>

#include "Components/Hairline.h"
#include "Components/Overline.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Shell/ChatRow.h"
#include "Shell/NewChatRow.h"
#include "Shell/ProjectRow.h"
#include "Shell/RemoteSummary.h"
#include "Styles/Accessibility.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The list's cell: the row of the item bound to it, rebuilt only when the kind changes.
// A chat-list row hangs on the line along the list's leading edge, which runs on
// through the space between rows and stops at the list's last row.
class Cell : public Gtk::Box {
public:
    explicit Cell(AppModel& model) : model_(model) {}

    // Runs for each value bound to this cell, so it has to set everything that may differ from the
    // value shown before, margins and line included.
    void show(const SidebarRow& row) {
        // kind_ starts as project, so without the test of row_ a fresh cell given a project row
        // would never build one.
        if (!row_ || kind_ != row.kind) build(row.kind);
        bool inList = row.kind != SidebarRow::Kind::project;
        set_margin_start(inList ? 20 : 8);
        set_margin_end(8);
        // Between two rows of the chat list the space lies inside the frame, under its line.
        set_margin_bottom(row.endsList ? 8 : inList ? 0 : 2);
        // frame_ is null for a project row, so it may be touched only inside this test.
        if (inList) {
            if (row.endsList)
                frame_->remove_css_class("continues");
            else
                frame_->add_css_class("continues");
        }
        // Just one of these casts can succeed. A "New chat" row matches neither and gets no value
        // here.
        if (auto* project = dynamic_cast<ProjectRow*>(row_)) project->show(row);
        if (auto* chat = dynamic_cast<ChatRow*>(row_)) chat->show(row);
    }

private:
    AppModel& model_;
    SidebarRow::Kind kind_ = SidebarRow::Kind::project;
    Gtk::Widget* row_ = nullptr;
    Gtk::Box* frame_ = nullptr;

    // Replaces the cell's content. Removing the old managed child destroys it, so row_ and frame_
    // must both be set again before anything uses them.
    void build(SidebarRow::Kind kind) {
        while (auto* child = get_first_child()) remove(*child);
        kind_ = kind;
        switch (kind) {
            case SidebarRow::Kind::project: row_ = Gtk::make_managed<ProjectRow>(model_); break;
            case SidebarRow::Kind::newChat: row_ = Gtk::make_managed<NewChatRow>(model_); break;
            case SidebarRow::Kind::chat: row_ = Gtk::make_managed<ChatRow>(model_); break;
        }
        row_->set_hexpand(true);
        // A project row sits directly in the cell, as it has no line at its leading edge; the
        // other kinds get a frame that carries the line.
        if (kind == SidebarRow::Kind::project) {
            frame_ = nullptr;
            append(*row_);
            return;
        }
        frame_ = Gtk::make_managed<Gtk::Box>();
        frame_->add_css_class("chat-list-item");
        frame_->append(*row_);
        frame_->set_hexpand(true);
        append(*frame_);
    }
};

// The height of the display's tallest monitor; 0 when it has none.
int tallestScreen() {
    // Without a display the result is 0, which rowsOnScreen takes as an unknown height and answers
    // with no limit.
    auto display = Gdk::Display::get_default();
    if (!display) return 0;
    auto monitors = display->get_monitors();
    int tallest = 0;
    for (guint i = 0; i < monitors->get_n_items(); ++i)
        if (auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i))) {
            Gdk::Rectangle area;
            monitor->get_geometry(area);
            tallest = std::max(tallest, area.get_height());
        }
    return tallest;
}

}  // namespace

// listLimit_ must be set before updateRows runs at the end of the constructor. For a screen 1080
// pixels tall it is (1080 + 27) / 28 + 1 = 40 rows.
Sidebar::Sidebar(AppModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(model),
      store_(Gio::ListStore<ListValue<SidebarRow>>::create()),
      remoteLine_("", Iconoir::smartphone),
      listLimit_(rowsOnScreen(tallestScreen())) {
    add_css_class("sidebar");

    // Header: the window's corner, then the add button at the trailing end. Dragging
    // it moves the window.
    auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    header->add_css_class("sidebar-header");
    corner_.set_hexpand(true);
    corner_.set_valign(Gtk::Align::CENTER);
    header->append(corner_);
    auto* add = Gtk::make_managed<Gtk::Button>();
    add->add_css_class("lumbra-button");
    add->add_css_class("plain");
    add->add_css_class("sidebar-add");
    // The button stays out of the Tab order and a click leaves the keyboard focus where it was.
    add->set_focusable(false);
    add->set_focus_on_click(false);
    add->set_valign(Gtk::Align::CENTER);
    add->set_child(*Gtk::make_managed<IconImage>(Iconoir::plus, 18));
    add->set_tooltip_text("Add Project\u2026 Ctrl+O");
    Accessibility::setLabel(*add, "Add Project\u2026");
    add->signal_clicked().connect([this] { model_.addProject(); });
    header->append(*add);
    handle->set_child(*header);
    append(*handle);

    auto* projects = Gtk::make_managed<Overline>("Projects", Palette::textMuted);
    projects->set_margin_start(16);
    projects->set_margin_end(16);
    projects->set_margin_bottom(6);
    append(*projects);

    list_.set_factory(listValueRows<SidebarRow, Cell>([this] { return Gtk::make_managed<Cell>(model_); }));
    list_.set_model(Gtk::NoSelection::create(store_));
    // Waits for the list to be realized, because a widget has no frame clock before that.
    list_.signal_realize().connect(sigc::mem_fun(*this, &Sidebar::listAllAfterFirstFrame));
    list_.add_css_class("plain-list");
    list_.set_focusable(false);
    Accessibility::setLabel(list_, "Projects");
    scroller_.set_child(list_);
    // The rows take no focus: the scroller that holds them is no Tab stop either.
    scroller_.set_can_focus(false);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_vexpand(true);
    scroller_.set_propagate_natural_height(false);
    append(scroller_);

    append(*Gtk::make_managed<Hairline>());

    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    footer->add_css_class("sidebar-footer");
    footer->add_css_class(Typography::caption.cssClass());
    remoteButton_.add_css_class("lumbra-button");
    remoteButton_.add_css_class("plain");
    remoteButton_.add_css_class(Typography::caption.cssClass());
    remoteButton_.set_focusable(false);
    remoteButton_.set_focus_on_click(false);
    remoteButton_.set_halign(Gtk::Align::START);
    remoteButton_.set_child(remoteLine_);
    // Only sets the model's flag; the sidebar doesn't create the sheet itself.
    remoteButton_.signal_clicked().connect([this] { model_.showsRemote.set(true); });
    footer->append(remoteButton_);
    auto* plan = Gtk::make_managed<IconLabel>("Claude Code \u00B7 your plan", Iconoir::computer);
    plan->add_css_class("fg-faintText");
    footer->append(*plan);
    append(*footer);

    model_.workspace.changed.connect(sigc::mem_fun(*this, &Sidebar::scheduleRows));
    model_.selectedProjectID.changed.connect(sigc::mem_fun(*this, &Sidebar::scheduleRows));
    model_.selectedChatID.changed.connect(sigc::mem_fun(*this, &Sidebar::scheduleRows));
    model_.agent().statuses.changed.connect(sigc::mem_fun(*this, &Sidebar::scheduleRows));
    model_.agent().remote.changed.connect(sigc::mem_fun(*this, &Sidebar::updateFooter));
    // The signals report only later changes, so the first rows and the first summary are filled in
    // here, without waiting for the main loop.
    updateRows();
    updateFooter();
}

// The idle callback and the paint handler are lambdas that hold a bare this. Unlike the mem_fun
// slots, sigc++ can't drop them by itself when the sidebar goes, so they are disconnected by hand.
Sidebar::~Sidebar() {
    pending_.disconnect();
    firstFrame_.disconnect();
}

// Runs when the list is realized: widens the limit if the window is taller than the screen, then
// arranges for the remaining rows to follow the first paint.
void Sidebar::listAllAfterFirstFrame() {
    // The limit is already lifted, either because no screen height was known or because the first
    // frame has passed.
    if (listLimit_ == std::numeric_limits<std::size_t>::max()) return;
    // A window may be taller than the screen (a display without a window manager).
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
        int width = 0, height = 0;
        window->get_default_size(width, height);
        // A window without a default height gives 0 or less here, for which rowsOnScreen returns
        // the maximum, so all rows are listed at once.
        if (auto more = rowsOnScreen(height); more > listLimit_) {
            listLimit_ = more;
            updateRows();
        }
    }
    // Lifts the limit once. The rows are scheduled rather than updated here, so the store doesn't
    // change in the middle of a paint.
    firstFrame_ = list_.get_frame_clock()->signal_paint().connect([this] {
        firstFrame_.disconnect();
        listLimit_ = std::numeric_limits<std::size_t>::max();
        scheduleRows();
    });
}

void Sidebar::scheduleRows() {
    // An update is already waiting and will read the model's latest values. An action that sets
    // both the project and the chat selection thus leads to one update.
    if (pending_.connected()) return;
    pending_ = Glib::signal_idle().connect(
        [this] {
            // updateRows reads everything when it runs, not when it was scheduled; returning false
            // then ends the idle source.
            updateRows();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

void Sidebar::updateRows() {
    // This run covers whatever a waiting update would have done.
    pending_.disconnect();
    // rows_ keeps the full list even while the store holds only its first listLimit_ rows.
    rows_ = sidebarRows(*model_.workspace, model_.selectedProjectID.get(), model_.selectedChatID.get(),
                        model_.agent().statuses.get());
    std::vector<SidebarRow> rows(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(std::min(rows_.size(), listLimit_)));
    // Only the rows that changed are replaced, so the list keeps its place and rebinds
    // no more than it must.
    std::size_t common = std::min(rows.size(), listed_.size());
    // Counts the equal rows at the start. With P1 P2 P3 listed and P1 X P2 P3 wanted, head is 1
    // and tail is 2, so the splice at 1 removes 3 - 1 - 2 = 0 rows and inserts X.
    std::size_t head = 0;
    while (head < common && rows[head] == listed_[head]) ++head;
    // The bound common - head keeps a row from counting in both head and tail. When two equal rows
    // shrink to one, head is 1, tail stays 0 and one row is removed.
    std::size_t tail = 0;
    while (tail < common - head && rows[rows.size() - 1 - tail] == listed_[listed_.size() - 1 - tail]) ++tail;
    std::vector<Glib::RefPtr<ListValue<SidebarRow>>> changed;
    for (std::size_t i = head; i < rows.size() - tail; ++i) changed.push_back(ListValue<SidebarRow>::create(rows[i]));
    // With rows only taken away, changed is empty but the sizes differ, and the splice is still
    // needed. With neither, the store is left alone.
    if (!changed.empty() || rows.size() != listed_.size())
        store_->splice(static_cast<guint>(head), static_cast<guint>(listed_.size() - head - tail), changed);
    // listed_ must mirror the store exactly, since the next splice takes its positions from it.
    listed_ = std::move(rows);
}

void Sidebar::updateFooter() {
    const auto& remote = model_.agent().remote.get();
    auto summary = RemoteSummary::text(remote);
    remoteLine_.title().set_text(summary);
    // Both colour classes go first, so the one from the previous status can't linger beside the
    // new one.
    remoteLine_.remove_css_class("fg-textSecondary");
    remoteLine_.remove_css_class("fg-faintText");
    remoteLine_.add_css_class(RemoteSummary::isOn(remote) ? "fg-textSecondary" : "fg-faintText");
    Accessibility::setLabel(remoteButton_, summary);
}

}  // namespace lumbra
