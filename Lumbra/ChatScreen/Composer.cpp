/*
 * Builds the message box under a chat: a text field, a row of attachment chips, Plan and Canvas
 * toggles, and a Send or Stop button. Text, attachments and an optional design are joined into one
 * message, which goes out through the model, while stopping and plan mode go straight to the run.
 * Display flows the other way: signals from the run, the attachments, the project and the front
 * canvas lead to refresh methods that set the widgets from current state. Setting a toggle from
 * code fires the same signal as a click, so a shared flag marks those updates and the toggle
 * handlers skip them. The rules for keys, sendability and message text are kept apart from the
 * widgets and take what they need as arguments.
 */
#include "ChatScreen/Composer.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <glibmm/main.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <sigc++/adaptors/track_obj.h>

#include "Agent/ChatMirror.h"
#include "Chat/CanvasFiles.h"
#include "Styles/Accessibility.h"
#include "ChatScreen/ChatViewStyle.h"
#include "ChatScreen/ElementChip.h"
#include "Components/Surface.h"
#include "Components/WrapRow.h"
#include "Icons/IconImage.h"
#include "Icons/IconLabel.h"
#include "Model/AppModel.h"
#include "Support/Characters.h"
#include "Tokens/FocusRing.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The field's greatest height in lines of its font; the realize handler turns it into pixels.
constexpr int maximumLines = 10;

// The modifier keys a person holds on purpose; Caps Lock and Num Lock don't count.
const auto heldModifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                               Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                               Gdk::ModifierType::HYPER_MASK | Gdk::ModifierType::META_MASK;

// Key presses and releases both go through this test, so whichever of the three keys set the held
// flag also clears it.
bool isReturn(guint keyval) { return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter; }

// The chip can't take the focus at all, by click or by Tab, so toggling one leaves the keyboard in
// the field.
void chipLook(Gtk::ToggleButton& chip, const char* kind, IconLabel& label) {
    chip.add_css_class("composer-chip");
    chip.add_css_class(kind);
    chip.set_can_focus(false);
    chip.set_focus_on_click(false);
    chip.set_valign(Gtk::Align::CENTER);
    label.setFont(Typography::caption);
    chip.set_child(label);
}

}  // namespace

// Text of nothing but whitespace counts as empty, and one attachment is enough without text. A
// chosen design alone is not.
bool Composer::canSend(std::string_view text, const std::vector<ComposerAttachment>& attachments) {
    return !characters::trimWhitespace(text).empty() || !attachments.empty();
}

// Typed text comes first, then each attachment's context, then the design prompt, with a blank
// line before each part.
std::string Composer::message(std::string_view text, const std::vector<ComposerAttachment>& attachments,
                              const std::optional<Design>& design) {
    std::string out(text);
    for (const auto& attachment : attachments) out += "\n\n" + attachment.context;
    if (design)
        out += "\n\n" + CanvasFiles::designPrompt(design->name, ".lumbra/canvas/" + design->name, design->revision);
    // Trimming last also covers an empty field: with no text and one attachment whose context is
    // "A", the joined string is "\n\nA" and the message is "A".
    return std::string(characters::trimWhitespace(out));
}

// Decides what a key press does without touching any state. Return sends whether or not a turn is
// running, so only Escape depends on isWorking.
Composer::KeyAction Composer::keyAction(guint keyval, Gdk::ModifierType modifiers, bool isRepeat, bool isWorking) {
    auto held = modifiers & heldModifiers;
    if (isReturn(keyval)) {
        // Only the Shift bit is looked at, so Ctrl+Shift+Return passes on to the field as well,
        // while Ctrl+Return sends.
        if ((held & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK) return KeyAction::pass;
        // A held Return sends once; its repeats would otherwise fill the empty field
        // with line breaks.
        return isRepeat ? KeyAction::ignore : KeyAction::send;
    }
    // Escape must be pressed bare, but Caps Lock was masked out above and doesn't get in the way.
    // With no turn to stop, the key passes on to other handlers.
    if (keyval == GDK_KEY_Escape && held == Gdk::ModifierType{} && isWorking) return KeyAction::stop;
    return KeyAction::pass;
}

std::string Composer::placeholder(bool isWorking) {
    return isWorking ? "Reply, or ask for a change\u2026" : "Ask Claude\u2026";
}

std::string Composer::canvasTitle(bool designing, std::string_view name) {
    return designing ? "Design on " + std::string(name) : "Canvas";
}

std::string Composer::canvasHelp(int revision) {
    return "Design on this canvas: Claude draws each idea as a board, revision " + std::to_string(revision);
}

// The run must not be null: run_ is bound to what held_ points to, and held_ keeps that object
// alive as long as the composer.
Composer::Composer(AppModel& model, std::shared_ptr<ChatMirror> run)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), model_(model), held_(std::move(run)), run_(*held_), chips_(Gtk::Orientation::HORIZONTAL, 8) {
    ChatViewStyle::install();
    add_css_class("composer");
    Surface::apply(*this, Palette::surface, Palette::borderStrong, GlassShape::rounded(16));
    set_margin_start(16);
    set_margin_end(16);
    set_margin_bottom(14);
    set_margin_top(8);

    attachmentRow_ = Gtk::make_managed<WrapRow>(6, 8);
    attachmentRow_->set_visible(false);
    append(*attachmentRow_);

    // The field: plain, one line high at first, growing to ten lines, then scrolling.
    field_.add_css_class("composer-text");
    field_.add_css_class(Typography::body.cssClass());
    // The scroller below never scrolls sideways, so a word wider than the field has to break
    // between characters.
    field_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    // Tab moves the focus on instead of typing a tab character.
    field_.set_accepts_tab(false);
    field_.set_hexpand(true);
    fieldScroller_.set_child(field_);
    fieldScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // Lets the scroller grow with its text, up to the maximum height set once the field is
    // realized.
    fieldScroller_.set_propagate_natural_height(true);
    fieldScroller_.set_has_frame(false);
    fieldScroller_.add_css_class("composer-scroller");
    fieldOverlay_.set_child(fieldScroller_);
    placeholder_.add_css_class("composer-placeholder");
    placeholder_.add_css_class(Typography::body.cssClass());
    placeholder_.set_halign(Gtk::Align::START);
    placeholder_.set_valign(Gtk::Align::START);
    // The placeholder lies over the field, so clicks on it must fall through to the text view.
    placeholder_.set_can_target(false);
    fieldOverlay_.add_overlay(placeholder_);
    append(fieldOverlay_);
    field_.get_buffer()->signal_changed().connect([this] {
        placeholder_.set_visible(field_.get_buffer()->size() == 0);
        send_.set_sensitive(canSend(text(), attachments()));
    });
    // Ten lines of the body font, whatever the desktop's text scaling.
    field_.signal_realize().connect([this] {
        auto context = field_.get_pango_context();
        auto metrics = context->get_metrics(context->get_font_description());
        // Pango measures in 1/1024 pixel, so this rounds up to whole pixels: 17920 units, or 17.5
        // pixels, give 18943 / 1024 = 18, and ten lines are 180 pixels plus the margins.
        int line = (metrics.get_height() + PANGO_SCALE - 1) / PANGO_SCALE;
        fieldScroller_.set_max_content_height(line * maximumLines + field_.get_top_margin() + field_.get_bottom_margin());
    });

    auto keys = Gtk::EventControllerKey::create();
    // The capture phase sees Return before the text view does; later, the view would already have
    // put in a line break.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType modifiers) { return keyPressed(keyval, modifiers); }, false);
    keys->signal_key_released().connect([this](guint keyval, guint, Gdk::ModifierType) {
        if (isReturn(keyval)) returnHeld_ = false;
    });
    field_.add_controller(keys);
    // Bound to this composer's life: a window that ends while the field still has the
    // keyboard takes it away after a removed composer has gone.
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect(sigc::bind(sigc::mem_fun(*this, &Composer::setFocused), true));
    focus->signal_leave().connect(sigc::bind(sigc::mem_fun(*this, &Composer::setFocused), false));
    field_.add_controller(focus);
    field_.signal_map().connect([this] { field_.grab_focus(); });

    // The chips: Plan switches the chat's plan mode, Canvas asks for a design.
    auto* planLabel = Gtk::make_managed<IconLabel>("Plan", Iconoir::clipboardCheck);
    chipLook(planChip_, "plan", *planLabel);
    planChip_.set_tooltip_text("Plan mode: Claude plans first and asks before changing anything");
    Accessibility::setLabel(planChip_, "Plan");
    planChip_.signal_toggled().connect([this] {
        if (updatingChips_) return;
        // Flips the run's own mode instead of reading the chip. Without the guard above, refresh
        // showing a mode just turned on would come back here and turn it off.
        run_.setPlanMode(!run_.planMode());
        field_.grab_focus();
    });
    chips_.append(planChip_);
    canvasLabel_ = Gtk::make_managed<IconLabel>("Canvas", Iconoir::designNib);
    chipLook(canvasChip_, "canvas", *canvasLabel_);
    canvasChip_.signal_toggled().connect([this] {
        if (updatingChips_) return;
        // Designing is the composer's own state and reaches the model only with the next send.
        designing_ = !designing_;
        refreshCanvasChip();
        field_.grab_focus();
    });
    chips_.append(canvasChip_);
    auto* space = Gtk::make_managed<Gtk::Box>();
    // The empty box takes up the spare width and pushes Send and Stop to the right end.
    space->set_hexpand(true);
    chips_.append(*space);

    auto* arrow = Gtk::make_managed<IconImage>(Iconoir::arrowUp, 16);
    arrow->set_halign(Gtk::Align::CENTER);
    arrow->set_valign(Gtk::Align::CENTER);
    send_.set_child(*arrow);
    send_.add_css_class("send-button");
    Accessibility::setLabel(send_, "Send");
    send_.signal_clicked().connect(sigc::mem_fun(*this, &Composer::send));
    chips_.append(send_);
    auto* square = Gtk::make_managed<Gtk::Box>();
    square->add_css_class("stop-square");
    square->set_halign(Gtk::Align::CENTER);
    square->set_valign(Gtk::Align::CENTER);
    stop_.set_child(*square);
    stop_.add_css_class("stop-button");
    stop_.set_tooltip_text("Stop (Esc)");
    Accessibility::setLabel(stop_, "Stop");
    stop_.signal_clicked().connect([this] { run_.stop(); });
    chips_.append(stop_);
    for (auto* button : {&send_, &stop_}) {
        button->set_size_request(26, 26);
        button->set_valign(Gtk::Align::CENTER);
        button->set_focus_on_click(false);
    }
    append(chips_);

    // Escape stops the turn wherever the focus is in the window, as long as Stop shows.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::KeyvalTrigger::create(GDK_KEY_Escape, Gdk::ModifierType{}),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            // Asks the same rule as the field's key handler. Returning false when no turn runs
            // leaves Escape unhandled here.
            if (keyAction(GDK_KEY_Escape, Gdk::ModifierType{}, false, run_.isWorking()) != KeyAction::stop) return false;
            run_.stop();
            return true;
        })));
    add_controller(shortcuts);

    connections_.push_back(run_.signalState.connect(sigc::mem_fun(*this, &Composer::refresh)));
    connections_.push_back(model_.attachments.changed.connect(sigc::mem_fun(*this, &Composer::refresh)));
    connections_.push_back(model_.selectedProjectID.changed.connect(sigc::mem_fun(*this, &Composer::followProject)));
    connections_.push_back(model_.workspace.changed.connect(sigc::mem_fun(*this, &Composer::followProject)));
    // Makes the first connection to the front tab and fills in the widgets, so it has to come
    // after they are all built.
    followProject();
}

// The model, and a run or canvas held elsewhere, may go on emitting after the composer has gone,
// so each connection is cut here.
Composer::~Composer() {
    for (auto& connection : connections_) connection.disconnect();
    front_.disconnect();
    revision_.disconnect();
}

// Returns a reference, either into the model's map or to one shared empty list, so a caller that
// needs the list past a change in the model must copy it.
const std::vector<ComposerAttachment>& Composer::attachments() const {
    static const std::vector<ComposerAttachment> none;
    auto found = model_.attachments->find(run_.chat().id);
    return found == model_.attachments->end() ? none : found->second;
}

// The canvas in front in the selected project's toolbox, or null when there is no project, no
// front tab, a front tab of another kind, or a name the toolbox rejects. The pointer is borrowed
// and looked up afresh by each caller.
CanvasSession* Composer::frontCanvas() const {
    auto project = model_.selectedProject();
    if (!project) return nullptr;
    auto& toolbox = model_.toolbox(*project);
    auto front = toolbox.front.get();
    if (!front || front->kind != ToolboxTab::Kind::canvas) return nullptr;
    try {
        return &toolbox.canvasSession(front->name);
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

std::string Composer::text() const { return field_.get_buffer()->get_text(); }

void Composer::setText(const std::string& text) { field_.get_buffer()->set_text(text); }

// Does nothing when there is nothing to send, so Return in an empty field is simply swallowed.
void Composer::send() {
    auto typed = text();
    if (!canSend(typed, attachments())) return;
    auto taken = model_.takeAttachments(run_.chat().id);
    // When the canvas has left the front since the chip was set, the message goes out as a plain
    // one.
    if (auto* canvas = designing_ ? frontCanvas() : nullptr) {
        // The text is put together only when the callback is given the revision. It holds copies
        // of the typed text, the attachments and the canvas name, since the field is cleared below
        // and the canvas pointer is only borrowed.
        model_.sendDesign(held_, *canvas, [typed, taken, name = canvas->name()](std::optional<int> revision) {
            return message(typed, taken, Design{name, revision});
        });
    } else {
        model_.send(held_, message(typed, taken, std::nullopt));
    }
    // A design request covers one message; the chip has to be set again for the next.
    designing_ = false;
    setText("");
    refreshCanvasChip();
    signalSent.emit();
}

bool Composer::keyPressed(guint keyval, Gdk::ModifierType modifiers) {
    // Read before the flag is set below: the first press finds it false and sends, the repeats
    // find it true and are ignored, and the release clears it. With Shift held the repeats still
    // pass, so they add line breaks.
    bool repeat = isReturn(keyval) && returnHeld_;
    if (isReturn(keyval)) returnHeld_ = true;
    switch (keyAction(keyval, modifiers, repeat, run_.isWorking())) {
        case KeyAction::pass: return false;
        case KeyAction::send: send(); return true;
        case KeyAction::stop: run_.stop(); return true;
        case KeyAction::ignore: return true;
    }
    return false;
}

void Composer::setFocused(bool focused) {
    // A Return released elsewhere must not make the next press look like its repeat.
    if (!focused) returnHeld_ = false;
    // While its text has the focus, the box's edge is drawn in the focus ring's colour.
    remove_css_class(std::string("border-") + (focused ? Palette::borderStrong : FocusRing::color).name);
    add_css_class(std::string("border-") + (focused ? FocusRing::color : Palette::borderStrong).name);
}

void Composer::followProject() {
    // The old connection goes first, so a project left behind no longer refreshes the chips and a
    // repeated call doesn't connect twice.
    front_.disconnect();
    if (auto project = model_.selectedProject())
        front_ = model_.toolbox(*project).front.changed.connect(sigc::mem_fun(*this, &Composer::refresh));
    refresh();
}

void Composer::refresh() {
    bool working = run_.isWorking();
    placeholder_.set_text(placeholder(working));
    Accessibility::setLabel(field_, placeholder(working));
    // Keeps the Plan chip's handler from taking this update for a click.
    updatingChips_ = true;
    planChip_.set_active(run_.planMode());
    updatingChips_ = false;
    Accessibility::setPressed(planChip_, run_.planMode());
    // Send and Stop take each other's place, but only as buttons: Return still sends while a turn
    // runs.
    send_.set_visible(!working);
    stop_.set_visible(working);
    // An attachment added or removed changes what can be sent without any edit to the text, so
    // this can't be left to the buffer's handler.
    send_.set_sensitive(canSend(text(), attachments()));
    refreshAttachments();
    refreshCanvasChip();
}

void Composer::refreshAttachments() {
    const auto& current = attachments();
    // Refresh runs on every state signal of the run; comparing with the list last shown keeps the
    // chips from being rebuilt each time.
    if (current == shownAttachments_) return;
    shownAttachments_ = current;
    for (auto* chip : attachmentRow_->children()) attachmentRow_->remove(*chip);
    auto chatID = run_.chat().id;
    // The chip is taken out after its click has been handled, not inside it.
    auto remove = [this, chatID](const UUID& id) { model_.removeAttachment(chatID, id); };
    for (const auto& attachment : current)
        attachmentRow_->append(*Gtk::make_managed<ElementChip>(attachment, [this, remove, id = attachment.id] {
            // The slot is tracked by this composer, so a removal still waiting when the composer
            // is destroyed is dropped. The id is held by value because the chip may be gone by
            // then.
            Glib::signal_idle().connect_once(sigc::track_object([remove, id] { remove(id); }, *this));
        }));
    attachmentRow_->set_visible(!current.empty());
}

void Composer::refreshCanvasChip() {
    auto* canvas = frontCanvas();
    // A weak pointer to a session that has ended locks to null, so a new session is followed even
    // if it lands at the old one's address.
    if (followed_.lock().get() != canvas) {
        revision_.disconnect();
        followed_.reset();
        if (canvas) {
            // Set before the listing below, so that if the listing changes the revision at once,
            // the nested call finds this canvas already followed and doesn't connect again.
            followed_ = canvas->weak_from_this();
            revision_ = canvas->nextRevision.changed.connect(sigc::mem_fun(*this, &Composer::refreshCanvasChip));
            // Boards may have come while the canvas was behind, with nobody listing them.
            canvas->listRevision(nullptr);
        }
    }
    canvasChip_.set_visible(canvas != nullptr);
    // The designing state is kept while the chip is hidden, so the chip comes back set with the
    // next front canvas unless a message was sent in between.
    if (!canvas) return;
    // After a send designing_ is false while the chip is still active; unguarded, set_active would
    // fire the handler and turn designing back on.
    updatingChips_ = true;
    canvasChip_.set_active(designing_);
    updatingChips_ = false;
    Accessibility::setPressed(canvasChip_, designing_);
    auto title = canvasTitle(designing_, canvas->name());
    canvasLabel_->title().set_text(title);
    Accessibility::setLabel(canvasChip_, title);
    canvasChip_.set_tooltip_text(canvasHelp(canvas->nextRevision.get()));
}

}  // namespace lumbra
