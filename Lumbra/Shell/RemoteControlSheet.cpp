/*
 * Shows the remote status the agent reports and sends it commands. A control calls send(); when
 * the agent's `remote` value changes, refresh() reduces it to a Look, compares that with shown_,
 * the look drawn last, and redraws what differs. The switch, pill, problem, pairing section and
 * phone list therefore follow the report and not the click. The relay field is the exception: it
 * is filled once and then belongs to the user.
 */
#include "Shell/RemoteControlSheet.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "ChatScreen/CardButton.h"
#include "Components/FieldChrome.h"
#include "Components/Overline.h"
#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Icons/IconLabel.h"
#include "Model/AppModel.h"
#include "Remote/RemoteCommand.h"
#include "Remote/RemoteState.h"
#include "Shell/QRCode.h"
#include "Shell/ShellStyle.h"
#include "Shell/StatusPill.h"
#include "Styles/Accessibility.h"
#include "Support/RelativeDate.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The box is managed, so it belongs to the container the caller appends it to.
Gtk::Box& stack(int spacing) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
    box->set_halign(Gtk::Align::FILL);
    return *box;
}

TokenLabel& wrapping(const std::string& text, const DynamicColor& color) {
    auto* label = Gtk::make_managed<TokenLabel>(text, Typography::caption, color);
    label->set_wrap(true);
    // A word too long for a line of its own, such as an address inside a problem text, is broken
    // between characters.
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // As wide as the sheet gives, never wider: the sheet's width is fixed.
    label->set_max_width_chars(1);
    return *label;
}

// Asks for the first child afresh on each pass, because removing a child unlinks it from its
// siblings. The sections' children are managed and go with their removal, so no pointer to one may
// be kept across a rebuild.
void empty(Gtk::Box& box) {
    while (auto* child = box.get_first_child()) box.remove(*child);
}

}  // namespace

// Reduces a report to just what the sheet draws. No report gives the default look. A disabled one
// keeps only its problem, so an offer or phones it still carries are not shown. An enabled but
// unlinked one gives the switch on, the "Not linked" pill and both lower sections.
RemoteControlSheet::Look RemoteControlSheet::Look::of(const std::optional<RemoteStatus>& remote) {
    Look look;
    if (!remote) return look;
    look.problem = remote->problem;
    if (!remote->enabled) return look;
    look.switchOn = true;
    look.pill = remote->linked ? Pill::linked : Pill::notLinked;
    look.showsPairing = true;
    look.offer = remote->offer;
    look.phones = remote->phones;
    return look;
}

RemoteControlSheet::RemoteControlSheet(AppModel& model, std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 16),
      model_(model),
      dismiss_(std::move(dismiss)),
      pill_(Gtk::Orientation::HORIZONTAL),
      problem_(Gtk::Orientation::VERTICAL),
      pairing_(Gtk::Orientation::VERTICAL, 8),
      phones_(Gtk::Orientation::VERTICAL, 6) {
    ShellStyle::install();
    add_css_class("remote-sheet");
    set_size_request(480, -1);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* title = Gtk::make_managed<IconLabel>("Remote Control", Iconoir::smartphone);
    title->add_css_class(Typography::sectionTitle.cssClass());
    title->set_hexpand(true);
    title->set_valign(Gtk::Align::CENTER);
    header->append(*title);
    switch_.set_valign(Gtk::Align::CENTER);
    Accessibility::setLabel(switch_, "Remote Control");
    // The switch shows what the agent reports: a turn only sends the command.
    switch_.signal_state_set().connect(
        [this](bool on) {
            // refresh() moves the switch as well, and this handler runs then too; without the
            // check, each report that moves it would be sent back to the agent as a command.
            if (!updating_) send(on ? RemoteCommand{RemoteCommand::Enable{relay_.get_text()}}
                                    : RemoteCommand{RemoteCommand::Disable{}});
            // True tells GTK the change is dealt with here, so the switch's state waits for
            // refresh() to set it. False, during an update, lets GTK's own handler carry it
            // through.
            return !updating_;
        },
        false);
    header->append(switch_);
    append(*header);

    append(wrapping("Pick up your chats on your iPhone: read along, reply, approve plans and look at canvases, from "
                    "any network. Everything is end to end encrypted; the relay only passes sealed frames.",
                    Palette::textMuted));

    auto& relay = stack(6);
    relay.append(*Gtk::make_managed<Overline>("Relay", Palette::textMuted));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    const auto& reported = model_.agent().remote.get();
    // Set here and not in refresh(), so a report that arrives while the user types doesn't
    // overwrite the text.
    relay_.set_text(reported ? reported->relayURL : defaultRelayURL());
    relay_.set_placeholder_text(placeholder);
    relay_.add_css_class("relay-entry");
    relay_.add_css_class(Typography::monoSmall.cssClass());
    relay_.set_hexpand(true);
    Accessibility::setLabel(relay_, "Relay");
    relay_.signal_activate().connect([this] {
        // Enter sends the edited address only while remote control is on. While it is off the text
        // just waits, and turning the switch on reads it from the field.
        if (Look::of(model_.agent().remote.get()).switchOn) send(RemoteCommand{RemoteCommand::Enable{relay_.get_text()}});
    });
    // The selection is the field's while it has the keyboard: left, it keeps only its caret.
    auto leaving = Gtk::EventControllerFocus::create();
    leaving->signal_leave().connect([this] { relay_.select_region(relay_.get_position(), relay_.get_position()); });
    relay_.add_controller(leaving);
    auto* field = Gtk::make_managed<FieldChrome>(relay_, FieldSize::regular, false);
    field->set_hexpand(true);
    row->append(*field);
    row->append(pill_);
    relay.append(*row);
    relay.append(problem_);
    append(relay);

    append(pairing_);
    append(phones_);

    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    done_ = Gtk::make_managed<CardButton>("Done", true, [this] { dismiss_(); });
    done_->set_hexpand(true);
    done_->set_halign(Gtk::Align::END);
    footer->append(*done_);
    append(*footer);

    // Connected before the Status request below, so that its answer reaches refresh(). The slot is
    // bound to this widget and disconnects when the sheet is destroyed.
    model_.agent().remote.changed.connect(sigc::mem_fun(*this, &RemoteControlSheet::refresh));
    // Draws what is already known at once instead of waiting for the agent's answer.
    refresh();
    send(RemoteCommand{RemoteCommand::Status{}});
}

void RemoteControlSheet::send(const RemoteCommand& command) { model_.agent().send(AgentRequest{AgentRequest::Remote{command}}); }

void RemoteControlSheet::refresh() {
    auto look = Look::of(model_.agent().remote.get());
    // shown_ is unset before the first call and then equals no look, so that call draws
    // everything.
    if (shown_ == look) return;
    // The flag has to span both calls, since the switch's handler runs inside them.
    updating_ = true;
    switch_.set_active(look.switchOn);
    // GTK keeps the handle's position and the state behind it apart; both are set so that they
    // agree with the report.
    switch_.set_state(look.switchOn);
    updating_ = false;

    empty(pill_);
    if (look.pill == Look::Pill::linked)
        pill_.append(*Gtk::make_managed<StatusPill>("Linked", Palette::green, Palette::greenText));
    if (look.pill == Look::Pill::notLinked)
        pill_.append(*Gtk::make_managed<StatusPill>("Not linked", Palette::amber, Palette::amberText));
    pill_.set_visible(look.pill != Look::Pill::none);

    empty(problem_);
    if (look.problem) problem_.append(wrapping(*look.problem, Palette::dangerText));
    problem_.set_visible(look.problem.has_value());

    // A section is rebuilt only when its own data changed. If just the link drops, the pill
    // changes while the QR code and the phone list stay as they are; a new offer rebuilds the
    // pairing section alone.
    if (!shown_ || shown_->showsPairing != look.showsPairing || shown_->offer != look.offer) showPairing(look);
    if (!shown_ || shown_->showsPairing != look.showsPairing || shown_->phones != look.phones) showPhones(look);
    // Stored last, because the comparisons above need the previous look and the move gives this
    // one away.
    shown_ = std::move(look);
    // Once the new parts have their style.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &RemoteControlSheet::fitWindow));
}

void RemoteControlSheet::fitWindow() {
    // The sheet's window is fixed in size, and such a window keeps the size it last had
    // (the largest the content once asked for); it takes what the content asks for now.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    // The sheet may be in no window when the idle call comes, as the first refresh() runs in the
    // constructor, before the sheet has a parent.
    if (!window) return;
    int minimum = 0, width = 0, height = 0, ignored = 0;
    // Width comes first because the wrapped labels' height depends on it: the natural width found
    // here is what the height is measured for. The minimums and baselines are thrown away.
    window->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, ignored, ignored);
    window->measure(Gtk::Orientation::VERTICAL, width, minimum, height, ignored, ignored);
    window->set_default_size(width, height);
}

// Builds the section in one of three states: hidden, a button that asks for a code, or the code
// itself. The button only sends NewOffer; the QR code appears once a report carries an offer and
// refresh() calls this again.
void RemoteControlSheet::showPairing(const Look& look) {
    empty(pairing_);
    pairing_.set_visible(look.showsPairing);
    if (!look.showsPairing) return;
    pairing_.append(*Gtk::make_managed<Overline>("Pair an iPhone", Palette::textMuted));
    if (!look.offer) {
        auto* show = Gtk::make_managed<CardButton>("Show a Pairing Code", true,
                                                   [this] { send(RemoteCommand{RemoteCommand::NewOffer{}}); });
        show->set_halign(Gtk::Align::START);
        pairing_.append(*show);
        return;
    }
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    row->append(*Gtk::make_managed<QRCode>(*look.offer));
    auto& beside = stack(8);
    beside.set_hexpand(true);
    beside.append(wrapping("Scan this with Lumbra on your iPhone. The code works once, for ten minutes.",
                           Palette::textSecondary));
    // The handler keeps its own copy of the offer, since `look` is only borrowed for this call.
    auto* copy = Gtk::make_managed<CardButton>("Copy Code", false, [this, offer = *look.offer] {
        get_clipboard()->set_text(offer);
    });
    copy->set_tooltip_text("For the iPhone simulator: paste the code there");
    copy->set_halign(Gtk::Align::START);
    beside.append(*copy);
    row->append(beside);
    pairing_.append(*row);
}

// Hidden and shown together with the pairing section. With no phones it keeps its heading and says
// so.
void RemoteControlSheet::showPhones(const Look& look) {
    empty(phones_);
    phones_.set_visible(look.showsPairing);
    if (!look.showsPairing) return;
    phones_.append(*Gtk::make_managed<Overline>("Paired", Palette::textMuted));
    if (look.phones.empty()) {
        phones_.append(wrapping("No iPhone yet.", Palette::textMuted));
        return;
    }
    // Read once, so that all rows are measured from the same moment. The wording stays as built
    // until the list is next rebuilt.
    auto now = Date::now();
    for (const auto& phone : look.phones) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* icon = Gtk::make_managed<IconImage>(Iconoir::smartphone, 16);
        icon->add_css_class("fg-textMuted");
        icon->set_valign(Gtk::Align::CENTER);
        row->append(*icon);
        auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        lines->set_hexpand(true);
        lines->set_valign(Gtk::Align::CENTER);
        // The name the phone gave, shown as it stands.
        auto* name = Gtk::make_managed<TokenLabel>(phone.name, Typography::captionBold, Palette::text);
        // With markup on, a "<" or "&" in the name would be read as formatting.
        name->set_use_markup(false);
        name->set_ellipsize(Pango::EllipsizeMode::END);
        lines->append(*name);
        lines->append(*Gtk::make_managed<TokenLabel>("Paired " + RelativeDate::text(phone.pairedAt, now),
                                                     Typography::caption, Palette::textMuted));
        row->append(*lines);
        // The id is copied because `phone` refers into `look`, which the button outlives. The row
        // stays after a click until a report without this phone rebuilds the list.
        auto* unpair = Gtk::make_managed<CardButton>(
            "Unpair", false, [this, id = phone.id] { send(RemoteCommand{RemoteCommand::Unpair{id}}); });
        row->append(*unpair);
        Accessibility::setLabel(*row, phone.name);
        phones_.append(*row);
    }
}

}  // namespace lumbra
