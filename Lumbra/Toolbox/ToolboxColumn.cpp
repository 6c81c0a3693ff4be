/*
 * Shows the selected project's toolbox by comparing what is wanted with what was last built.
 * Signals from the model and the toolbox only call schedule, which gathers them into one update at
 * idle. update rebuilds the strip when the project changes, then showFront replaces the pane when
 * the front tab or its session or page changes. The pane_ box is a member and is used again for
 * each project, while its contents are made anew.
 */
#include "Toolbox/ToolboxColumn.h"

#include <glibmm/main.h>

#include "Components/Hairline.h"
#include "Model/AppModel.h"
#include "Chat/ProjectFolder.h"
#include "Toolbox/BrowserPane.h"
#include "Toolbox/CanvasPane.h"
#include "Toolbox/EmptyToolbox.h"
#include "Toolbox/LibraryPane.h"
#include "Toolbox/Placeholder.h"
#include "Toolbox/PlanPane.h"
#include "Toolbox/TabStrip.h"
#include "Toolbox/Toolbox.h"

namespace lumbra {

namespace {

// A pane that fills all the column leaves under the strip.
Gtk::Widget& filling(Gtk::Widget& pane) {
    pane.set_hexpand(true);
    pane.set_vexpand(true);
    return pane;
}

}  // namespace

ToolboxColumn::ToolboxColumn(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model) {
    add_css_class("bg-ground");
    pane_.add_css_class("bg-ground");
    filling(pane_);
    selection_ = model_.selectedProjectID.changed.connect(sigc::mem_fun(*this, &ToolboxColumn::schedule));
    workspace_ = model_.workspace.changed.connect(sigc::mem_fun(*this, &ToolboxColumn::schedule));
    update();
}

Gtk::Widget* ToolboxColumn::make(AppModel& model) { return Gtk::make_managed<ToolboxColumn>(model); }

ToolboxColumn::~ToolboxColumn() {
    // The idle handler is a plain lambda holding `this`, which sigc++ doesn't disconnect by
    // itself; left connected, it would run on a destroyed column.
    for (auto* connection : {&selection_, &workspace_, &front_, &pending_}) connection->disconnect();
}

void ToolboxColumn::schedule() {
    // One waiting update is enough, as it reads the state when it runs: closing a front tab
    // changes tabs and front, yet the column sees only the outcome.
    if (pending_.connected()) return;
    pending_ = Glib::signal_idle().connect(
        [this] {
            update();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

void ToolboxColumn::update() {
    // Cleared before the work, so that a change made during this update schedules another instead
    // of being taken for one already waiting.
    pending_.disconnect();
    auto project = model_.selectedProject();
    std::optional<UUID> id;
    if (project) id = project->id;
    // A workspace change that keeps the selected project keeps the strip as it is.
    if (!built_ || id != shownProject_) {
        // Tells the first update from a later one: with no project selected at the start both ids
        // are empty, and the placeholder would never be added.
        built_ = true;
        shownProject_ = id;
        // Two projects may both have the library in front, with no session or page to tell them
        // apart; without this the old project's pane would stay under the new strip.
        paneBuilt_ = false;
        front_.disconnect();
        while (auto* child = get_first_child()) remove(*child);
        if (!project) {
            append(*Gtk::make_managed<Placeholder>("Add a project to use its toolbox", Iconoir::tools));
            return;
        }
        auto& toolbox = model_.toolbox(*project);
        append(*Gtk::make_managed<TabStrip>(toolbox));
        append(*Gtk::make_managed<Hairline>());
        append(pane_);
        // Connected anew for each project, as every toolbox has its own front.
        front_ = toolbox.front.changed.connect(sigc::mem_fun(*this, &ToolboxColumn::schedule));
    }
    if (project) showFront(model_.toolbox(*project));
}

void ToolboxColumn::showFront(Toolbox& toolbox) {
    // A pane is identified by its tab and the session or page it shows: the same tab in
    // front keeps its pane and view state.
    auto front = toolbox.front.get();
    std::shared_ptr<CanvasSession> canvas;
    std::shared_ptr<PlanEditorPage> plan;
    if (front && front->kind == ToolboxTab::Kind::canvas) {
        try {
            // Shares ownership with the cache: a closed tab's session leaves the cache at once,
            // but its pane stays until the next idle update.
            canvas = toolbox.canvasSession(front->name).shared_from_this();
        } catch (const std::invalid_argument&) {
            // A name that is no canvas folder has no session; the pane stays empty.
        }
    }
    if (front && front->kind == ToolboxTab::Kind::plan) plan = toolbox.planEditor(front->name).shared_from_this();
    // Null for the browser, the library and an empty toolbox, whose panes are told apart by the
    // tab alone. The address is only compared, never followed.
    const void* page = canvas ? static_cast<const void*>(canvas.get()) : plan.get();
    if (paneBuilt_ && front == shownFront_ && page == shownPage_) return;
    paneBuilt_ = true;
    shownFront_ = front;
    shownPage_ = page;
    while (auto* child = pane_.get_first_child()) pane_.remove(*child);
    if (!front) return pane_.append(filling(*Gtk::make_managed<EmptyToolbox>(toolbox)));
    switch (front->kind) {
        case ToolboxTab::Kind::browser:
            // The first showing of this tab makes the browser session. Without a web page to show,
            // the pane stays empty.
            if (auto* session = toolbox.webBrowser())
                pane_.append(filling(*Gtk::make_managed<BrowserPane>(model_, *session)));
            return;
        case ToolboxTab::Kind::library:
            return pane_.append(filling(*Gtk::make_managed<LibraryPane>(model_, toolbox.project())));
        case ToolboxTab::Kind::canvas:
            if (canvas) pane_.append(filling(*Gtk::make_managed<CanvasPane>(model_, std::move(canvas))));
            return;
        case ToolboxTab::Kind::plan:
            return pane_.append(filling(*Gtk::make_managed<PlanPane>(
                model_, ProjectFolder(toolbox.project().path).plans() / front->name, std::move(plan))));
    }
}

}  // namespace lumbra
