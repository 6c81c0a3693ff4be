/*
 * Draws one tab as two buttons side by side, one to select and one to close, and sends both clicks
 * to the toolbox instead of changing its own look. A select click sets the toolbox's front tab;
 * the strip listens to that and calls refresh() on its buttons, which restyles them. Hovering is
 * the only state kept here that feeds the look, and it goes through refresh() too. Canvas tabs
 * also carry an arc driven by their session's busy flag.
 */
#include "Toolbox/TabButton.h"

#include <gtkmm/eventcontrollermotion.h>

#include "Components/LayerGlyphView.h"
#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Styles/Accessibility.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"
#include "Toolbox/TabStripRules.h"
#include "Toolbox/Toolbox.h"

namespace lumbra {

TabButton::TabButton(Toolbox& toolbox, ToolboxTab tab) : toolbox_(toolbox), tab_(std::move(tab)) {
    add_css_class("tab-button");
    auto title = TabStripRules::title(tab_);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* icon = Gtk::make_managed<IconImage>(TabStripRules::icon(tab_.kind), 14);
    icon->add_css_class(std::string("fg-") + TabStripRules::iconColor(tab_.kind).name);
    icon->set_valign(Gtk::Align::CENTER);
    content->append(*icon);
    title_ = Gtk::make_managed<TokenLabel>(title, Typography::caption, Palette::textMuted);
    title_->set_single_line_mode(true);
    title_->set_valign(Gtk::Align::CENTER);
    content->append(*title_);
    if (tab_.kind == ToolboxTab::Kind::canvas) {
        // The arc follows the canvas's session once one is made (its tab came to the
        // front, or a send needed it): a session holds a web page, too costly to make for
        // every tab of a project with many canvases.
        arc_ = Gtk::make_managed<SpinningArc>(Palette::blueTrack, Palette::blue, 1.5);
        arc_->set_size_request(10, 10);
        arc_->set_valign(Gtk::Align::CENTER);
        arc_->set_visible(false);
        content->append(*arc_);
        // The session may have been made before this button was, and then no signal would announce
        // it.
        if (auto* session = toolbox_.madeCanvasSession(tab_.name)) followBusy(*session);
        // The signal comes for every canvas by name, so those of other tabs are dropped.
        sessionMade_ = toolbox_.canvasSessionMade.connect([this](const std::string& name) {
            if (name != tab_.name) return;
            if (auto* session = toolbox_.madeCanvasSession(name)) followBusy(*session);
        });
    }
    select_.set_child(*content);
    select_.add_css_class("tab-select");
    select_.set_tooltip_text(title);
    Accessibility::setLabel(select_, title);
    select_.signal_clicked().connect([this] { toolbox_.front.set(tab_); });
    append(select_);

    auto* cross = Gtk::make_managed<IconImage>(Iconoir::xmark, 12);
    cross->add_css_class("fg-textFaint");
    close_.set_child(*cross);
    close_.add_css_class("tab-close");
    // Keyboard focus passes over the cross, so Tab stops once per tab, on its select button.
    close_.set_focusable(false);
    close_.set_focus_on_click(false);
    close_.set_tooltip_text("Close Tab");
    Accessibility::setLabel(close_, "Close Tab");
    // The strip lets go of this button while the toolbox closes its tab: hand it a copy.
    close_.signal_clicked().connect([this] { toolbox_.close(ToolboxTab(tab_)); });
    append(close_);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        hovering_ = true;
        refresh();
    });
    motion->signal_leave().connect([this] {
        hovering_ = false;
        refresh();
    });
    add_controller(motion);
    refresh();
}

// Both handlers capture this button, while the toolbox and the session can outlive it.
TabButton::~TabButton() {
    busy_.disconnect();
    sessionMade_.disconnect();
}

// Called only for canvas tabs, as arc_ is null on the others. The old connection is dropped first,
// so a second call leaves the arc following one session; the current value is applied by hand
// because the signal tells only of later changes.
void TabButton::followBusy(CanvasSession& session) {
    busy_.disconnect();
    arc_->set_visible(session.isBusy.get());
    busy_ = session.isBusy.changed.connect([this, &session] { arc_->set_visible(session.isBusy.get()); });
}

void TabButton::refresh() {
    bool inFront = toolbox_.front.get() == tab_;
    if (inFront) {
        add_css_class("front");
        title_->remove_css_class("fg-textMuted");
        title_->add_css_class("fg-text");
    } else {
        remove_css_class("front");
        title_->remove_css_class("fg-text");
        title_->add_css_class("fg-textMuted");
    }
    // Opacity, unlike visibility, keeps the cross's room in the layout, so the tab's width stays
    // the same as the pointer comes and goes.
    close_.set_opacity(TabStripRules::showsClose(inFront, hovering_) ? 1 : 0);
}

}  // namespace lumbra
