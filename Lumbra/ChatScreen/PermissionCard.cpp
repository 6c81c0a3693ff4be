/*
 * Builds the row for a permission request and sends its answer. show() takes an item, empties the
 * row and fills it again by the request's kind and state. Buttons, the reason field and
 * Ctrl+Return all lead through allow() or deny() to answer(), which lets one answer through and
 * hands it to the mirror. What must outlast a rebuild (denying, the typed reason, answered) lives
 * in the item's state, while the widget pointers here last only until the next clear().
 */
#include "ChatScreen/PermissionCard.h"

#include <gtkmm/root.h>

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/shortcutcontroller.h>

#include "Agent/ChatMirror.h"
#include "Styles/Accessibility.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/BlockLabel.h"
#include "ChatScreen/CardButton.h"
#include "Components/FieldChrome.h"
#include "Components/Surface.h"
#include "ChatScreen/PangoText.h"
#include "ChatScreen/QuestionsForm.h"
#include "Icons/IconImage.h"
#include "Tokens/Palette.h"
#include "Tokens/Radius.h"
#include "Tokens/Spacing.h"
#include "Chat/ChatTool.h"
#include "Support/Characters.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

constexpr const char* reasonPlaceholder = "Tell Claude what to do instead";
// A plan scrolls inside its card beyond this height, so the card never grows with it.
constexpr int planBoxHeight = 140;
constexpr int summaryLines = 12;
constexpr double headerIconSize = 16;
constexpr double decidedIconSize = 14;

// Each line of `text` (empty ones dropped) after `prefix`, joined by line feeds.
std::string prefixedLines(std::string_view text, std::string_view prefix) {
    std::string out;
    for (std::string_view line : characters::lines(text)) {
        if (!out.empty()) out.push_back('\n');
        out.append(prefix).append(line);
    }
    return out;
}

// Sets the text as plain text, not markup, so characters such as "<" need no escaping here.
void shapeLabel(Gtk::Label& label, const std::string& text, const FontToken& font) {
    label.set_text(PangoText::valid(text));
    label.add_css_class(font.cssClass());
    label.set_xalign(0);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
}

Gtk::Label* makeLabel(const std::string& text, const FontToken& font) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    shapeLabel(*label, text, font);
    return label;
}

}  // namespace

// The questions tool is told by its name, a plan by the request carrying one. A request without a
// plan is never Kind::plan, which is what lets showCard dereference plan() unchecked.
PermissionCard::Kind PermissionCard::kind(const ClaudePermissionRequest& request) {
    if (request.toolName == "AskUserQuestion") return Kind::questions;
    if (request.plan()) return Kind::plan;
    return Kind::tool;
}

std::string PermissionCard::title(const ClaudePermissionRequest& request) {
    std::string out = request.toolName;
    if (request.description) out += " " + *request.description;
    return out + "?";
}

// A field counts as soon as it is a string, even an empty one: with an empty "content" the result
// is an empty string and "file_path" is not tried. showCard leaves the block out for such a
// summary.
std::optional<std::string> PermissionCard::inputSummary(const JSONValue& input) {
    if (const auto* command = input["command"].stringIf()) return *command;
    if (const auto* replacement = input["new_string"].stringIf()) {
        const auto* original = input["old_string"].stringIf();
        // Old lines come first, then new ones: "a\nb" replaced by "c" gives "- a", "- b" and "+ c"
        // on three lines.
        return prefixedLines(original ? *original : std::string_view(), "- ") + "\n" + prefixedLines(*replacement, "+ ");
    }
    for (std::string_view key : {"content", "url", "file_path"})
        if (const auto* text = input[key].stringIf()) return *text;
    return std::nullopt;
}

std::string PermissionCard::denyMessage(std::string_view reason) {
    std::string_view trimmed = characters::trimWhitespace(reason);
    return trimmed.empty() ? "The person said no." : std::string(trimmed);
}

// Every state other than pending and allowed reads as a denial.
std::optional<PermissionCard::Decided> PermissionCard::decidedLine(const ChatPermission& permission) {
    if (permission.state == ChatPermission::State::pending) return std::nullopt;
    bool allowed = permission.state == ChatPermission::State::allowed;
    const auto& request = permission.request;
    switch (kind(request)) {
        case Kind::plan: return Decided{allowed, allowed ? "Plan approved" : "Plan sent back"};
        case Kind::questions: return Decided{allowed, std::string(allowed ? "Allowed" : "Denied") + ": questions"};
        case Kind::tool: break;
    }
    if (allowed) return std::nullopt;
    // A denied ExitPlanMode gets here when its request carried no plan, since kind() then takes it
    // for a plain tool.
    std::string subject =
        request.toolName == "ExitPlanMode" ? "the plan" : ChatTool::summary(request.toolName, request.input);
    return Decided{false, "Denied: " + subject};
}

PermissionCard::PermissionCard(ChatMirror& mirror) : Gtk::Box(Gtk::Orientation::VERTICAL), mirror_(mirror) {
    set_spacing(int(Spacing::pt10));
    // Ctrl+Return allows the pending tool or plan request whose buttons are on screen.
    // The window takes it in its capture phase, before the focused field: the message
    // box has the focus after every send and would otherwise send with it.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::KeyvalTrigger::create(GDK_KEY_Return, Gdk::ModifierType::CONTROL_MASK),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            const auto* asked = request();
            // Returning false lets the keys go on to the focused widget: when nothing is pending,
            // while a reason is being typed, after an answer, and for questions, which have their
            // own form.
            if (!asked || item_->state.denying || item_->state.answered || kind(*asked) == Kind::questions) return false;
            // An approval from the plan's tab still on its way is the answer: the keys
            // do nothing else meanwhile.
            if (!mirror_.isAnswering(asked->requestID)) allow();
            return true;
        })));
    add_controller(shortcuts);
    // Whether an answer is on its way can change without a new show(), so the buttons follow the
    // mirror's signal.
    mirror_.signalAnswering.connect(sigc::mem_fun(*this, &PermissionCard::showAnswerable));
}

bool PermissionCard::isAnswerable() const {
    const auto* asked = request();
    return asked && !item_->state.answered && !mirror_.isAnswering(asked->requestID);
}

void PermissionCard::showAnswerable() {
    // Questions and decided lines have no action row, so actions_ is null for them.
    if (actions_) actions_->set_sensitive(isAnswerable());
}

// Looked up in the item on each call, not kept, so a request that is no longer pending gives null
// and the checks built on it fail. The pointer leads into the item's data; don't store it.
const ClaudePermissionRequest* PermissionCard::request() const {
    if (!item_) return nullptr;
    const auto* permission = item_->item().as<ChatItem::Permission>();
    if (!permission || permission->permission.state != ChatPermission::State::pending) return nullptr;
    return &permission->permission.request;
}

void PermissionCard::clear() {
    while (auto* child = get_first_child()) remove(*child);
    // The children are managed, so removing them can destroy them, and these pointers must not
    // outlive them. A null actions_ also tells fillActions to make a new row.
    actions_ = nullptr;
    reasonField_ = nullptr;
    remove_css_class("permission-card");
}

// The item must not be null. An allowed tool, or an item that is no permission, leaves the row
// empty.
void PermissionCard::show(const Glib::RefPtr<TranscriptItem>& item) {
    // Set before the card is built, because showCard passes item_ to the questions form and
    // fillActions reads its state.
    item_ = item;
    clear();
    const auto* permission = item->item().as<ChatItem::Permission>();
    if (!permission) return;
    if (permission->permission.state == ChatPermission::State::pending) {
        showCard(kind(permission->permission.request), permission->permission.request);
    } else if (auto decided = decidedLine(permission->permission)) {
        showDecided(*decided);
    }
}

Gtk::Widget* PermissionCard::makeHeader(Iconoir icon, const std::string& text) {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, int(Spacing::pt8));
    auto* glyph = Gtk::make_managed<IconImage>(icon, headerIconSize);
    glyph->add_css_class("card-icon");
    header->append(*glyph);
    auto* title = makeLabel(text, Typography::rowTitle);
    // GTK heeds the line limit only on a label that both wraps and ellipsizes; makeLabel turned
    // wrapping on.
    title->set_lines(2);
    title->set_ellipsize(Pango::EllipsizeMode::END);
    title->set_hexpand(true);
    header->append(*title);
    return header;
}

void PermissionCard::showCard(Kind kind, const ClaudePermissionRequest& request) {
    add_css_class("permission-card");
    switch (kind) {
        case Kind::questions:
            append(*Gtk::make_managed<QuestionsForm>(item_, mirror_));
            return;
        case Kind::plan: {
            append(*makeHeader(Iconoir::clipboardCheck, "Plan ready"));
            auto* plan = AssistantText::makeParagraph();
            AssistantText::showParagraph(*plan, *request.plan());
            plan->set_valign(Gtk::Align::START);
            auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
            scroller->add_css_class("plan-box");
            Surface::apply(*scroller, Palette::ground, Palette::border, GlassShape::rounded(Radius::md));
            scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
            scroller->set_overlay_scrolling(false);
            // The box takes the plan's own height up to the maximum: a plan 90 high gets about 90,
            // one 400 high gets 140 and scrolls.
            scroller->set_propagate_natural_height(true);
            scroller->set_max_content_height(planBoxHeight);
            scroller->set_child(*plan);
            append(*scroller);
            auto* note = makeLabel("The plan is open in the toolbox, where you can edit it before approving.", Typography::caption);
            note->add_css_class("card-note");
            append(*note);
            fillActions("Approve and build", "Keep planning…");
            return;
        }
        case Kind::tool: {
            append(*makeHeader(Iconoir::warningCircle, title(request)));
            if (auto summary = inputSummary(request.input); summary && !summary->empty()) {
                auto* block = Gtk::make_managed<BlockLabel>();
                block->setTakesGivenWidth(false);
                shapeLabel(*block, *summary, Typography::monoSmall);
                // Worked out from the text the label holds, not from the summary: repairing
                // invalid UTF-8 can change byte lengths, and the attributes are placed by byte
                // offset.
                auto breaks = PangoText::breaksAtSpaces(block->get_text().raw());
                block->set_attributes(breaks);
                block->add_css_class("input-summary");
                Surface::apply(*block, Palette::ground, Palette::border, GlassShape::rounded(Radius::md));
                block->set_selectable(true);
                block->set_lines(summaryLines);
                block->set_ellipsize(Pango::EllipsizeMode::END);
                append(*block);
            }
            fillActions("Allow", "Deny…");
            return;
        }
    }
}

// Fills the row for the item's present state: allow and deny buttons, or the reason field with
// Send once denying is set. It runs again on the same box when the deny button is pressed, so the
// row keeps its place in the card. The buttons' handlers keep the title pointers, so pass string
// literals or other text that outlives them.
void PermissionCard::fillActions(const char* allowTitle, const char* denyTitle) {
    if (!actions_) {
        actions_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, int(Spacing::pt8));
        append(*actions_);
    }
    while (auto* child = actions_->get_first_child()) actions_->remove(*child);
    reasonField_ = nullptr;
    if (!item_->state.denying) {
        auto* allowButton = Gtk::make_managed<CardButton>(allowTitle, true, [this] { allow(); });
        allowButton->set_tooltip_text("Ctrl+Return");
        actions_->append(*allowButton);
        actions_->append(*Gtk::make_managed<CardButton>(denyTitle, false, [this, allowTitle, denyTitle] {
            if (item_->state.answered) return;
            // Set before the refill, which reads it to choose the reason field over the buttons.
            item_->state.denying = true;
            fillActions(allowTitle, denyTitle);
            if (reasonField_) reasonField_->grab_focus();
        }));
    } else {
        reasonField_ = Gtk::make_managed<Gtk::Entry>();
        reasonField_->add_css_class("reason-field");
        reasonField_->add_css_class(Typography::body.cssClass());
        reasonField_->set_placeholder_text(reasonPlaceholder);
        Accessibility::setLabel(*reasonField_, reasonPlaceholder);
        // A reason typed before a rebuild comes back here, ahead of connecting the change handler,
        // so restoring it does not write it to the item again.
        reasonField_->set_text(item_->state.reason);
        reasonField_->set_has_frame(false);
        reasonField_->set_hexpand(true);
        reasonField_->signal_changed().connect([this] {
            // Every edit goes straight to the item, which is where deny() reads the reason.
            if (reasonField_) item_->state.reason = reasonField_->get_text();
        });
        reasonField_->signal_activate().connect([this] { deny(); });
        // The field's chrome, outlined in amber: the card is waiting for these words.
        auto* chrome = Gtk::make_managed<FieldChrome>(*reasonField_, FieldSize::regular, true);
        chrome->set_hexpand(true);
        actions_->append(*chrome);
        actions_->append(*Gtk::make_managed<CardButton>("Send", true, [this] { deny(); }));
    }
    // New controls start out enabled, so a card rebuilt after its answer has left needs them
    // disabled again here.
    showAnswerable();
}

void PermissionCard::answer(const ClaudePermissionDecision& decision) {
    // The one gate for all routes, the public allow() and deny() included; once past it, request()
    // is known to be non-null. Nothing in this class sets answered back to false, so the item
    // stays answered.
    if (!isAnswerable()) return;
    // Disabled before the answer leaves, so a second press can't send another; the focus
    // moves on first.
    item_->state.answered = true;
    passFocusOn(*this);
    showAnswerable();
    mirror_.answer(*request(), decision);
}

// Unlike isAnswerable(), this stays true while an answer from elsewhere is waiting to leave.
bool PermissionCard::isWaiting() const { return request() && !item_->state.answered; }

void PermissionCard::passFocusOn(Gtk::Widget& answered) {
    auto* root = answered.get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    // Focus outside the answered widget is left alone. The ancestor test matters for an entry,
    // whose focus sits on the text widget inside it.
    if (!focus || (focus != &answered && !focus->is_ancestor(answered))) return;
    // activate_action returns false when no ancestor has the action; the focus is then cleared,
    // provided it is still where it was.
    if (!answered.activate_action(answeredAction) && root->get_focus() == focus) root->unset_focus();
}

void PermissionCard::allow() { answer(ClaudePermissionDecision::allow()); }

// Before any item is shown the reason is empty, and answer() stops at its check, so nothing is
// sent.
void PermissionCard::deny() { answer(ClaudePermissionDecision::deny(denyMessage(item_ ? item_->state.reason : ""), false)); }

void PermissionCard::showDecided(const Decided& decided) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, int(Spacing::pt8));
    line->add_css_class("decided-line");
    line->append(*Gtk::make_managed<IconImage>(decided.allowed ? Iconoir::check : Iconoir::xmark, decidedIconSize));
    auto* text = Gtk::make_managed<Gtk::Label>(PangoText::valid(decided.text));
    text->add_css_class(Typography::monoSmall.cssClass());
    text->set_ellipsize(Pango::EllipsizeMode::END);
    // Keeps a subject with line feeds, such as a command of several lines, to one line, which the
    // ellipsis shortens to the row's width.
    text->set_single_line_mode(true);
    text->set_xalign(0);
    text->set_hexpand(true);
    line->append(*text);
    append(*line);
}

}  // namespace lumbra
