/*
 * Draws one canvas session: a header row with the board count, send and reveal buttons, over the
 * session's page with an annotation toolbar and a zoom control laid on top. The session holds the
 * state. Button presses change it or ask it to act, its change signals all lead to refresh(), and
 * refresh() sets what the widgets show from it. The page also belongs to the session, so the pane
 * only borrows it and lets go in its destructor. The header and both bars must be built before the
 * first refresh(), which uses the widgets they make.
 */
#include "Toolbox/CanvasPane.h"

#include <cmath>
#include <limits>

#include "ChatScreen/CardButton.h"
#include "Components/Hairline.h"
#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Pages/PageFrame.h"
#include "Model/FileViewer.h"
#include "Styles/Accessibility.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"
#include "Toolbox/PaneNoticeView.h"
#include "Toolbox/PaneStyle.h"

namespace lumbra {

namespace {

using Tool = CanvasAnnotate::Tool;
using Ink = CanvasAnnotate::Ink;

// Neither Tab nor a click gives these buttons the keyboard, so pressing one leaves it where it
// was, for instance in the page. With only an icon inside, a button has no text to be named by, so
// the tooltip doubles as its accessible label.
void plain(Gtk::Button& button, const std::string& help, int width, int height) {
    button.add_css_class("pane-icon");
    button.set_focusable(false);
    button.set_focus_on_click(false);
    button.set_size_request(width, height);
    button.set_valign(Gtk::Align::CENTER);
    button.set_tooltip_text(help);
    Accessibility::setLabel(button, help);
}

// The image is managed, so the button it becomes the child of owns it. A null `colorClass` adds no
// color class, leaving the color to the button's own styling, as the annotation tools do.
IconImage& icon(Gtk::Button& button, Iconoir name, double size, const char* colorClass) {
    auto* image = Gtk::make_managed<IconImage>(name, size);
    image->set_halign(Gtk::Align::CENTER);
    image->set_valign(Gtk::Align::CENTER);
    if (colorClass) image->add_css_class(colorClass);
    button.set_child(*image);
    return *image;
}

Gtk::Widget& divider() {
    auto* line = Gtk::make_managed<Gtk::Box>();
    line->add_css_class("canvas-bar-divider");
    line->set_valign(Gtk::Align::CENTER);
    return *line;
}

// Setting expand to false outright, rather than leaving it unset, stops a child that expands from
// stretching the bar across the page.
Gtk::Box& bar() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    box->add_css_class("canvas-bar");
    box->set_hexpand(false);
    box->set_vexpand(false);
    return *box;
}

}  // namespace

// ---- rules ----

std::string CanvasPane::boardCount(std::size_t boards) {
    return std::to_string(boards) + (boards == 1 ? " board" : " boards");
}

// Three boards in a folder that has stopped answering give "3 boards · the folder isn't
// answering"; one board in a folder that answers gives "1 board".
std::string CanvasPane::countText(std::size_t boards, bool folderStalled) {
    return boardCount(boards) + (folderStalled ? " \u00b7 the folder isn't answering" : "");
}

std::string CanvasPane::stalledText(const std::filesystem::path& folder) {
    return folder.string() + " isn't answering. Its boards show here once it does.";
}

std::string CanvasPane::sendTitle(std::size_t marks) { return "Send " + std::to_string(marks) + " to Chat"; }

// Steps are ratios, not fixed amounts, so a step out undoes a step in, except where the smallest
// or largest zoom cuts one short.
double CanvasPane::zoomedOut(double shown) { return std::max(shown / zoomStep, smallestZoom); }

double CanvasPane::zoomedIn(double shown) { return std::min(shown * zoomStep, largestZoom); }

std::string CanvasPane::zoomText(double shown) {
    auto percent = shown * 100;
    // Converting a NaN, an infinity or a number too big for the integer below is undefined
    // behavior, so these show a dash in place of the number.
    if (!std::isfinite(percent) || std::fabs(percent) > 1e9) return "\u2014%";
    // Truncated toward zero, after a hair's allowance for the binary fraction: the page's
    // 0.29 is 28.999… per cent, which shows as 29%.
    return std::to_string(std::int64_t(std::trunc(percent + std::copysign(1e-9, percent)))) + "%";
}

Iconoir CanvasPane::toolIcon(Tool tool) {
    switch (tool) {
        case Tool::hand: return Iconoir::dragHandGesture;
        case Tool::pen: return Iconoir::designPencil;
        case Tool::note: return Iconoir::notes;
        case Tool::comment: return Iconoir::messageText;
    }
    // Reached only by a value outside the enumerators. With no `default` in the switch, compilers
    // can warn when a new tool is left without an icon.
    return Iconoir::dragHandGesture;
}

std::string CanvasPane::toolHelp(Tool tool) {
    return std::string(CanvasAnnotate::title(tool)) + " (" + std::string(CanvasAnnotate::key(tool)) + ")";
}

// Inks are fixed colors, the same in light and dark, unlike the ring around the current one, which
// is resolved from the palette as it is drawn.
Color CanvasPane::inkColor(Ink ink) {
    switch (ink) {
        case Ink::red: return Color::hex(0xF24822);
        case Ink::yellow: return Color::hex(0xFFAF00);
        case Ink::blue: return Color::hex(0x0D99FF);
        case Ink::green: return Color::hex(0x14AE5C);
    }
    return Color::hex(0xF24822);
}

// ---- the pane ----

CanvasPane::CanvasPane(AppModel& model, std::shared_ptr<CanvasSession> session)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model), session_(std::move(session)) {
    PaneStyle::install();
    add_css_class("canvas-pane");
    append(header());
    append(*Gtk::make_managed<Hairline>());

    pageArea_.set_child(*Gtk::make_managed<PageFrame>(*Glib::wrap(GTK_WIDGET(session_->page()))));
    auto& toolbar = annotateToolbar();
    toolbar.set_halign(Gtk::Align::CENTER);
    toolbar.set_valign(Gtk::Align::END);
    toolbar.set_margin_bottom(14);
    pageArea_.add_overlay(toolbar);
    auto& zoom = zoomControl();
    zoom.set_halign(Gtk::Align::END);
    zoom.set_valign(Gtk::Align::END);
    zoom.set_margin_end(14);
    // 66 in all: the toolbar's margin of 14 and 52 more, which puts the zoom control higher than
    // the toolbar instead of level with it.
    zoom.set_margin_bottom(14 + 52);
    pageArea_.add_overlay(zoom);
    // Over the bars too: with no boards to show they have nothing to work on.
    stalled_ = Gtk::make_managed<PaneNoticeView>(Iconoir::folder, stalledTitle);
    stalled_->show(stalledText(session_->folder()));
    // Overlays stack in the order they are added, so the notice has to come after both bars to
    // cover them.
    pageArea_.add_overlay(*stalled_);
    pageArea_.set_vexpand(true);
    append(pageArea_);

    auto& s = *session_;
    // The nine session signals take slots 0 to 8 and the appearance signal slot 9. Another signal
    // here needs a larger `connections_`.
    std::size_t at = 0;
    for (auto* signal : {&s.boards.changed, &s.marks.changed, &s.tool.changed, &s.ink.changed, &s.zoom.changed,
                         &s.zoomShown.changed, &s.isSending.changed, &s.hasRendered.changed,
                         &s.folderStalled.changed})
        connections_[at++] = signal->connect(sigc::mem_fun(*this, &CanvasPane::refresh));
    // The watch runs exactly while the pane is on screen, in the pane's appearance.
    connections_[at++] = AppearanceScope::changed().connect([this] {
        // A watch is tied to the scheme it was started with, so it restarts only when that differs
        // from the present one. Off screen there is no watch to restart; the next map starts one
        // in the scheme of that moment. The dots are redrawn either way, as the ring's color may
        // have changed.
        if (watch_ && watchDark_ != (AppearanceScope::scheme(*this) == ColorScheme::dark)) startWatch();
        for (auto& dot : inkDots_) dot.queue_draw();
    });
    signal_map().connect(sigc::mem_fun(*this, &CanvasPane::startWatch));
    signal_unmap().connect([this] { watch_.reset(); });
    // The signals tell only of later changes, so the state the session already has is drawn here.
    refresh();
}

CanvasPane::~CanvasPane() {
    // The appearance handler is a lambda holding a bare `this`, which sigc++ can't disconnect by
    // itself. Left connected, it would run on a destroyed pane.
    for (auto& connection : connections_) connection.disconnect();
    watch_.reset();
    // The page belongs to the session, which may outlive the pane.
    pageArea_.unset_child();
}

Gtk::Box& CanvasPane::header() {
    auto* row = &PaneStyle::headerRow(Iconoir::designNib, "fg-teal", 40);
    auto* name = Gtk::make_managed<TokenLabel>(session_->name(), Typography::captionBold, Palette::text);
    name->set_single_line_mode(true);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    name->set_valign(Gtk::Align::CENTER);
    row->append(*name);
    count_.add_css_class(Typography::caption.cssClass());
    count_.add_css_class("fg-textMuted");
    count_.set_single_line_mode(true);
    count_.set_valign(Gtk::Align::CENTER);
    row->append(count_);
    // An empty box that takes all the spare width, pushing the send and reveal buttons to the far
    // end.
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    row->append(*space);
    send_ = Gtk::make_managed<CardButton>(sendTitle(0), true, [this] { sendMarks(); });
    row->append(*send_);
    plain(reveal_, revealHelp, 26, 26);
    icon(reveal_, Iconoir::folder, 16, "fg-textMuted");
    reveal_.signal_clicked().connect([this] { FileViewer::reveal(session_->folder()); });
    row->append(reveal_);
    return *row;
}

Gtk::Box& CanvasPane::annotateToolbar() {
    auto& box = bar();
    box.set_spacing(2);
    for (auto tool : CanvasAnnotate::allTools) {
        // The enumerator's value is the index, here and in refresh(), so each tool and ink must
        // number a valid place in its array.
        auto& button = tools_[std::size_t(tool)];
        plain(button, toolHelp(tool), 34, 30);
        button.add_css_class("canvas-tool");
        icon(button, toolIcon(tool), 18, nullptr);
        button.signal_clicked().connect([this, tool] {
            // A note, and a comment at the next click, take the words typed next, and the
            // buttons take no keyboard: the page gets it, from wherever it was, first.
            if (tool == Tool::note || tool == Tool::comment) gtk_widget_grab_focus(GTK_WIDGET(session_->page()));
            // The button's pressed look isn't set here: refresh() gives it once the session's tool
            // changes, so the bar follows the session whatever changed the tool.
            session_->choose(tool);
        });
        box.append(button);
    }
    box.append(divider());
    for (auto ink : CanvasAnnotate::allInks) {
        auto& button = inks_[std::size_t(ink)];
        auto& dot = inkDots_[std::size_t(ink)];
        plain(button, inkHelp(ink), 24, 30);
        dot.set_content_width(20);
        dot.set_content_height(20);
        dot.set_halign(Gtk::Align::CENTER);
        dot.set_valign(Gtk::Align::CENTER);
        dot.set_draw_func([this, ink](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
            auto fill = inkColor(ink);
            double x = width / 2.0, y = height / 2.0;
            cr->set_source_rgba(fill.red, fill.green, fill.blue, fill.opacity);
            cr->arc(x, y, 7, 0, 2 * M_PI);
            cr->fill();
            if (session_->ink.get() != ink) return;
            // The ring of the current ink: 20 points, stroked inside its edge.
            auto ring = AppearanceScope::resolve(*this, Palette::text);
            cr->set_source_rgba(ring.red, ring.green, ring.blue, ring.opacity);
            cr->set_line_width(1.5);
            // A 1.5 stroke centered on radius 9.25 covers 8.5 to 10, so its outer edge just fits
            // the 20-wide area, with a gap of 1.5 around the dot of radius 7.
            cr->arc(x, y, 10 - 0.75, 0, 2 * M_PI);
            cr->stroke();
        });
        button.set_child(dot);
        button.signal_clicked().connect([this, ink] { session_->setInk(ink); });
        box.append(button);
    }
    box.append(divider());
    plain(undo_, "Undo (Ctrl+Z)", 30, 30);
    icon(undo_, Iconoir::undo, 18, "fg-textSecondary");
    undo_.signal_clicked().connect(
        [this] { CanvasSession::sendCommandTask(CanvasCommand{CanvasCommand::Undo{}}, session_->bridge()); });
    box.append(undo_);
    return box;
}

Gtk::Box& CanvasPane::zoomControl() {
    auto& box = bar();
    plain(zoomOut_, "Zoom out", 26, 30);
    icon(zoomOut_, Iconoir::minus, 14, "fg-textSecondary");
    // Steps from the zoom on show, since `zoom` is empty after Fit and gives no number to step
    // from. With Fit showing 0.8, a press sets `zoom` to 0.8 / `zoomStep`, or to the smallest zoom
    // if that is larger.
    zoomOut_.signal_clicked().connect([this] { session_->zoom.set(zoomedOut(session_->zoomShown.get())); });
    box.append(zoomOut_);
    zoomShown_.add_css_class(Typography::monoSmall.cssClass());
    zoomShown_.add_css_class("fg-text");
    zoomShown_.set_size_request(40, -1);
    zoomShown_.set_valign(Gtk::Align::CENTER);
    box.append(zoomShown_);
    plain(zoomIn_, "Zoom in", 26, 30);
    icon(zoomIn_, Iconoir::plus, 14, "fg-textSecondary");
    zoomIn_.signal_clicked().connect([this] { session_->zoom.set(zoomedIn(session_->zoomShown.get())); });
    box.append(zoomIn_);
    fit_.set_label("Fit");
    fit_.add_css_class("pane-icon");
    fit_.add_css_class("canvas-fit");
    fit_.add_css_class(Typography::caption.cssClass());
    fit_.set_focusable(false);
    fit_.set_focus_on_click(false);
    fit_.set_size_request(-1, 30);
    fit_.set_valign(Gtk::Align::CENTER);
    fit_.signal_clicked().connect([this] { session_->zoom.set(std::nullopt); });
    box.append(fit_);
    return box;
}

// Works everything out anew from the session, whichever signal fired, so it can run at any time
// and any number of times with the same outcome.
void CanvasPane::refresh() {
    const auto& s = *session_;
    // No count before the page has the list it counts: until then a folder that doesn't
    // answer is said over the page, which it leaves empty.
    count_.set_visible(s.hasRendered.get());
    count_.set_text(countText(s.boards->size(), s.folderStalled.get()));
    // The notice is for a folder that stalls before the first render. Once boards have rendered
    // they stay in view, and the count alone tells of the stall.
    stalled_->set_visible(s.folderStalled.get() && !s.hasRendered.get());
    // The count is what a send carries.
    auto marks = s.boardMarks(s.marks.get()).size();
    send_->set_visible(marks > 0);
    send_->set_label(sendTitle(marks));
    Accessibility::setLabel(*send_, sendTitle(marks));
    // One press sends the marks once: the button waits for the send to answer.
    send_->set_sensitive(!s.isSending.get());
    for (auto tool : CanvasAnnotate::allTools) {
        auto& button = tools_[std::size_t(tool)];
        bool current = tool == s.tool.get();
        if (current)
            button.add_css_class("current");
        else
            button.remove_css_class("current");
        // The CSS class changes only the look; this tells assistive technology which tool is on.
        Accessibility::setPressed(button, current);
        button.set_sensitive(toolEnabled(tool, s.hasRendered.get(), s.boards->size()));
    }
    for (auto ink : CanvasAnnotate::allInks) {
        Accessibility::setPressed(inks_[std::size_t(ink)], ink == s.ink.get());
        // Every dot is redrawn, as a change of ink takes the ring off one and puts it on another.
        inkDots_[std::size_t(ink)].queue_draw();
    }
    zoomShown_.set_text(zoomText(s.zoomShown.get()));
    fit_.set_sensitive(fitEnabled(s.zoom.get()));
}

void CanvasPane::sendMarks() {
    // Backs up the insensitive button, so that a call by another way can't start a second send
    // during the first.
    if (session_->isSending.get()) return;
    // The button goes once the marks are sent: the keyboard it holds goes to the page the
    // marks were on, where the window shows it, not with the button to nowhere.
    if (send_->has_focus()) gtk_widget_grab_focus(GTK_WIDGET(session_->page()));
    // The send goes on after the pane: it holds the session, and the model outlives both.
    session_->sendMarks([model = model_.weak_from_this()](std::optional<std::string> text) {
        auto held = model.lock();
        // The callback holds no `this`, so it may run after the pane is destroyed. An answer
        // without text, or one that comes after the model has gone, sends nothing to the chat.
        if (held && text) held->sendToSelectedChat(*text);
    });
}

void CanvasPane::startWatch() {
    // Dropped before the mapped check, so an unmapped pane is left with no watch, and before the
    // new watch starts, so the pane never holds two.
    watch_.reset();
    if (!get_mapped()) return;
    watchDark_ = AppearanceScope::scheme(*this) == ColorScheme::dark;
    watch_ = session_->watch(watchDark_);
}

}  // namespace lumbra
