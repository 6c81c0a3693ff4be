/*
 * Shows a browser session's page under a toolbar and keeps the two in step. Buttons act on the
 * session or flip an observed value; the resulting signal leads back to `refresh`, which reads the
 * state again and sets the controls, covers and tab order. The address field follows the page
 * through `followAddress`, except while it has the keyboard. Where the keyboard goes after a
 * submit, a cover or a dialog is decided in one place, `keysGo`, from what `focusPlace` finds
 * before widgets are hidden. The session and model are held by reference and must outlive the
 * pane.
 */
#include "Toolbox/BrowserPane.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/root.h>

#include "Components/Hairline.h"
#include "Icons/IconImage.h"
#include "Icons/IconLabel.h"
#include "Model/AppModel.h"
#include "Pages/PageFrame.h"
#include "Styles/Accessibility.h"
#include "Styles/AppearanceScope.h"
#include "Styles/DesignStyles.h"
#include "Toolbox/PaneNoticeView.h"
#include "Toolbox/PageDialogView.h"
#include "Toolbox/StartPage.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// The `armed` class is set and removed by `refresh`. A button both armed and disabled keeps the
// amber fill but takes the disabled text colour: the two rules weigh the same, so the later one
// wins, and their order matters.
constexpr const char* sheet = R"css(
button.browser-button {
  min-width: 26px;
  min-height: 26px;
  padding: 0;
  border: none;
  box-shadow: none;
  background: none;
  color: @lumbra_textSecondary;
}
button.browser-button:disabled {
  color: @lumbra_textDisabled;
}
button.browser-button:hover {
  background-color: alpha(@lumbra_text, 0.06);
  border-radius: 6px;
}
.browser-address {
  background-color: @lumbra_field;
  border-radius: 999px;
  padding: 0 12px;
  min-height: 26px;
}
.browser-address entry, .browser-address text {
  background: none;
  border: none;
  box-shadow: none;
  outline: none;
  min-height: 26px;
  padding: 0;
  color: @lumbra_text;
}
.browser-address text placeholder {
  color: @lumbra_faintText;
}
button.browser-inspect {
  min-height: 26px;
  padding: 0 10px;
  border-radius: 999px;
  border: none;
  background: none;
  color: @lumbra_textSecondary;
  box-shadow: inset 0 0 0 1px @lumbra_borderStrong;
}
button.browser-inspect.armed {
  background-color: @lumbra_amber;
  color: @lumbra_onAccent;
  box-shadow: none;
}
button.browser-inspect:disabled {
  color: @lumbra_textDisabled;
}
)css";

}  // namespace

// Flips what the pane shows now, and drops the override when the result is the app's own scheme,
// so that the pane follows the app again. In a dark app, a pane showing dark gets light forced on
// it; pressed again, the next scheme is dark, which equals the app's, and the answer is empty.
std::optional<ColorScheme> BrowserPane::toggledScheme(std::optional<ColorScheme> forced, ColorScheme app) {
    auto next = shownScheme(forced, app) == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
    if (next == app) return std::nullopt;
    return next;
}

// An empty result means "leave the field alone", while an empty string clears it because there is
// no page. `always` overrides only the check for an unchanged address: a focused field is left
// alone even then.
std::optional<std::string> BrowserPane::followedAddress(const std::optional<std::string>& pageURL,
                                                        const std::optional<std::string>& shown, bool focused,
                                                        bool always) {
    if (focused || (!always && pageURL == shown)) return std::nullopt;
    return pageURL.value_or("");
}

// Decides who gets the keyboard next. After a page change it moves only if its place has gone: it
// was in a dialog no longer shown, or in a page now covered. After Return it always has a
// destination: a load behind a cover or dialog waits for the page, while text that loads nothing
// goes to the dialog or the cover. Return that loads nothing over the start page, for instance,
// gives `coverControl`; over an ended page it gives `addressField`.
BrowserPane::KeysGo BrowserPane::keysGo(KeysCause cause, PageDialogView::Focus place, bool dialogShown, bool covered,
                                        bool coverHasControl) {
    using Focus = PageDialogView::Focus;
    if (cause == KeysCause::pageChanged) {
        bool handOn = !dialogShown && (place == Focus::dialog || (place == Focus::page && covered));
        if (!handOn) return KeysGo::stay;
    } else if (dialogShown || covered) {
        if (cause == KeysCause::returnLoads) return KeysGo::pageOnceShown;
        if (dialogShown) return KeysGo::dialog;
    }
    if (!covered) return KeysGo::page;
    return coverHasControl ? KeysGo::coverControl : KeysGo::addressField;
}

// Appends the button as it sets it up, so the order of calls is the order in the toolbar. The
// button takes no focus, so a click leaves the keyboard in the page or the address field. `image`
// hands back the icon for callers that change it later.
Gtk::Button& BrowserPane::iconButton(Gtk::Button& button, Iconoir icon, IconImage*& image) {
    image = Gtk::make_managed<IconImage>(icon, 16);
    image->set_halign(Gtk::Align::CENTER);
    image->set_valign(Gtk::Align::CENTER);
    button.set_child(*image);
    button.add_css_class("browser-button");
    button.set_size_request(26, 26);
    button.set_valign(Gtk::Align::CENTER);
    button.set_focusable(false);
    button.set_focus_on_click(false);
    toolbar_.append(button);
    return button;
}

BrowserPane::BrowserPane(AppModel& model, WebBrowserSession& session)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      model_(model),
      session_(session),
      toolbar_(Gtk::Orientation::HORIZONTAL, 6),
      addressCapsule_(Gtk::Orientation::HORIZONTAL, 0) {
    DesignStyles::addOnce(sheet);
    add_css_class("browser-pane");
    toolbar_.set_margin_start(10);
    toolbar_.set_margin_end(10);
    toolbar_.set_size_request(-1, 40);
    // The back and forward icons never change, so their pointers are dropped here.
    IconImage* unused = nullptr;
    iconButton(back_, Iconoir::navArrowLeft, unused).signal_clicked().connect([this] { session_.goBack(); });
    iconButton(forward_, Iconoir::navArrowRight, unused).signal_clicked().connect([this] { session_.goForward(); });
    iconButton(reload_, Iconoir::refresh, reloadIcon_).signal_clicked().connect([this] {
        if (session_.isLoading()) {
            // Stopping a page stops the dialog it holds up, and its next ones.
            if (session_.dialogs().shown()) session_.dialogs().stop();
            session_.stopLoading();
        }
        else
            session_.reload();
    });
    back_.set_tooltip_text("Back");
    Accessibility::setLabel(back_, "Back");
    forward_.set_tooltip_text("Forward");
    Accessibility::setLabel(forward_, "Forward");

    address_.set_has_frame(false);
    address_.set_placeholder_text("Address, port or search");
    address_.add_css_class(Typography::caption.cssClass());
    address_.set_hexpand(true);
    address_.set_valign(Gtk::Align::CENTER);
    Accessibility::setLabel(address_, "Address, port or search");
    address_.signal_activate().connect(sigc::mem_fun(*this, &BrowserPane::submit));
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] { addressFocused_ = true; });
    // Leaving the field also gives up a pending move to the page: a page that appears later must
    // not pull the keyboard from where the person has gone.
    focus->signal_leave().connect([this] {
        addressFocused_ = false;
        keysAwaitPage_ = false;
    });
    address_.add_controller(focus);
    addressCapsule_.add_css_class("browser-address");
    addressCapsule_.add_css_class("focus-ring-within");
    addressCapsule_.set_hexpand(true);
    addressCapsule_.set_valign(Gtk::Align::CENTER);
    addressCapsule_.set_size_request(-1, 26);
    addressCapsule_.append(address_);
    toolbar_.append(addressCapsule_);

    auto* inspectLabel = Gtk::make_managed<IconLabel>("Inspect", Iconoir::cursorPointer);
    inspectLabel->setFont(Typography::caption);
    inspect_.set_child(*inspectLabel);
    inspect_.add_css_class("browser-inspect");
    inspect_.set_size_request(-1, 26);
    inspect_.set_valign(Gtk::Align::CENTER);
    inspect_.set_focusable(false);
    inspect_.set_focus_on_click(false);
    inspect_.set_tooltip_text(inspectHelp);
    Accessibility::setLabel(inspect_, "Inspect");
    Accessibility::setDescription(inspect_, inspectHelp);
    // The click only flips the value; the `isInspecting` handler below restyles the button and
    // restarts the pick, so a change made elsewhere has the same effect.
    inspect_.signal_clicked().connect([this] { session_.isInspecting.set(!session_.isInspecting.get()); });
    toolbar_.append(inspect_);

    iconButton(appearance_, Iconoir::sunLight, appearanceIcon_).signal_clicked().connect([this] {
        session_.scheme.set(toggledScheme(session_.scheme.get(), AppearanceScope::scheme(*this)));
    });
    iconButton(fullScreen_, Iconoir::expand, fullScreenIcon_).signal_clicked().connect([this] {
        model_.isToolboxFullScreen.set(!model_.isToolboxFullScreen.get());
    });
    append(toolbar_);
    append(*Gtk::make_managed<Hairline>());

    // The session owns the page's widget and the pane only frames it, which is why the destructor
    // takes the frame out again.
    pageFrame_ = Gtk::make_managed<PageFrame>(*Glib::wrap(session_.pageWidget()));
    pageArea_.set_child(*pageFrame_);
    startPage_ = Gtk::make_managed<StartPage>([this](const std::string& port) { session_.go(port); });
    // Overlays stack in the order they are added: the scrim has to come after the page's covers,
    // and the dialog after the scrim.
    pageArea_.add_overlay(*startPage_);
    endedView_ = Gtk::make_managed<PaneNoticeView>(Iconoir::warningCircle, PageDialog::endedTitle);
    pageArea_.add_overlay(*endedView_);
    stalledView_ = Gtk::make_managed<PaneNoticeView>(Iconoir::folder, WebBrowserSession::stalledTitle);
    pageArea_.add_overlay(*stalledView_);
    // A page's dialog over the dimmed page, which takes no pointer while the page waits.
    scrim_.add_css_class("page-dialog-scrim");
    pageArea_.add_overlay(scrim_);
    dialogView_ = Gtk::make_managed<PageDialogView>(session_.dialogs());
    dialogView_->set_halign(Gtk::Align::CENTER);
    dialogView_->set_valign(Gtk::Align::START);
    dialogView_->set_margin_top(32);
    dialogView_->set_margin_start(16);
    dialogView_->set_margin_end(16);
    pageArea_.add_overlay(*dialogView_);
    pageArea_.set_vexpand(true);
    append(pageArea_);

    // `refresh` runs first, since it may move the keyboard out of the address field, which lets
    // the field take the new address.
    pageChanged_ = session_.pageChanged.connect([this] {
        refresh();
        followAddress(false);
    });
    schemeChanged_ = session_.scheme.changed.connect(sigc::mem_fun(*this, &BrowserPane::refresh));
    stalledChanged_ = session_.folderStalled.changed.connect(sigc::mem_fun(*this, &BrowserPane::refresh));
    downloadRefused_ = session_.downloadRefused.connect([this](const std::string& notice) { model_.showToast(notice); });
    inspectingChanged_ = session_.isInspecting.changed.connect([this] {
        refresh();
        // An unmapped pane starts no pick; mapping it does, through the handler below.
        if (get_mapped()) restartPick();
    });
    dialogsChanged_ = session_.dialogs().changed.connect([this] {
        refresh();
        followAddress(false);
        showDialog();
    });
    fullScreenChanged_ = model_.isToolboxFullScreen.changed.connect(sigc::mem_fun(*this, &BrowserPane::refresh));
    appearanceChanged_ = AppearanceScope::changed().connect(sigc::mem_fun(*this, &BrowserPane::refresh));
    // Mapping brings the pane up to date, rewrites the address even if it is unchanged, and takes
    // up the pick that unmapping cancelled.
    signal_map().connect([this] {
        refresh();
        followAddress(true);
        restartPick();
        showDialog();
    });
    signal_unmap().connect(sigc::mem_fun(*this, &BrowserPane::stopPick));
    // The signals above report only later changes, so the state the session already has is read
    // once here.
    refresh();
    followAddress(true);
    showDialog();
}

BrowserPane::~BrowserPane() {
    // Lambdas that capture `this` are not cut off when the pane goes, so each connection is named
    // here, the pending idle callback `coverKeys_` included. A new connection stored in a member
    // must join the list.
    for (auto* connection : {&pageChanged_, &schemeChanged_, &stalledChanged_, &inspectingChanged_, &fullScreenChanged_, &appearanceChanged_,
                             &downloadRefused_, &dialogsChanged_, &coverKeys_})
        connection->disconnect();
    stopPick();
    // The page belongs to the session and outlives the pane.
    pageArea_.unset_child();
}

bool BrowserPane::showsStartPage() const { return startPage_->get_visible(); }

// Safe to repeat: it derives the controls from the current state rather than from what changed, so
// any signal can call it.
void BrowserPane::refresh() {
    bool hasPage = session_.url().has_value();
    bool loading = session_.isLoading();
    back_.set_sensitive(session_.canGoBack());
    forward_.set_sensitive(session_.canGoForward());
    reloadIcon_->setIcon(reloadIcon(loading));
    reload_.set_tooltip_text(reloadHelp(loading));
    Accessibility::setLabel(reload_, reloadHelp(loading));
    inspect_.set_sensitive(hasPage);
    if (session_.isInspecting.get())
        inspect_.add_css_class("armed");
    else
        inspect_.remove_css_class("armed");
    Accessibility::setPressed(inspect_, session_.isInspecting.get());
    auto shown = shownScheme(session_.scheme.get(), AppearanceScope::scheme(*this));
    appearanceIcon_->setIcon(appearanceIcon(shown));
    appearance_.set_tooltip_text(appearanceHelp(shown));
    Accessibility::setLabel(appearance_, appearanceHelp(shown));
    // The page is given the same scheme the button shows, so a change of the app's appearance
    // reaches it from here too.
    session_.showIn(shown);
    bool fullScreen = model_.isToolboxFullScreen.get();
    fullScreenIcon_->setIcon(fullScreenIcon(fullScreen));
    fullScreen_.set_tooltip_text(fullScreenHelp(fullScreen));
    Accessibility::setLabel(fullScreen_, fullScreenHelp(fullScreen));
    const auto& ended = session_.dialogs().endedPage();
    if (ended) endedView_->show(PageDialog::endedText(*ended));
    endedView_->set_visible(ended.has_value());
    bool stalled = session_.folderStalled.get();
    if (stalled) stalledView_->show(session_.stalledText());
    // One cover shows at a time: an ended page comes before a stalled folder, and the start page
    // shows only when there is neither of them and no page.
    stalledView_->set_visible(stalled && !ended);
    // Read before the start page can hide, because hiding it lets go of the keyboard its buttons
    // may hold.
    auto place = focusPlace();
    startPage_->set_visible(!hasPage && !ended && !stalled);
    // Comes before the keyboard is handed on, since the page can take it only once its frame
    // allows focus.
    placePageInTabOrder();
    handOnKeys(place);
    // Completes a submit that had to wait for a cover or dialog to go. The flag is spent either
    // way, but the keyboard moves only if it is still in the address field.
    if (keysAwaitPage_ && pageFrame_->get_can_focus()) {
        keysAwaitPage_ = false;
        if (addressFocused_) keysToPage(true);
    }
}

void BrowserPane::followAddress(bool always) {
    // A page Lumbra ended has no address of its own any more: the field keeps its last.
    auto url = session_.address();
    if (!url) url = session_.dialogs().endedPage();
    // What the field shows while the person types is theirs: the page's address shows
    // once the keyboard has left, on the page's next notice, even of the same address.
    if (auto text = followedAddress(url, followedURL_, addressFocused_, always)) {
        // Records only what was really written to the field. If B loads while the person types
        // over A, this stays A, so the next notice of B after the keyboard leaves still counts as
        // a change.
        followedURL_ = url;
        address_.set_text(*text);
        address_.set_position(0);
    }
}

void BrowserPane::submit() {
    bool going = session_.go(address_.get_text().raw());
    // Covers and dialog are read after `go`, which may already have changed them.
    bool started = startPage_->get_visible();
    // Each submit replaces the wait left by an earlier one.
    keysAwaitPage_ = false;
    auto cause = going ? KeysCause::returnLoads : KeysCause::returnLoadsNothing;
    switch (keysGo(cause, focusPlace(), dialogView_->get_visible(), started || endedView_->get_visible() || stalledView_->get_visible(), started)) {
        case KeysGo::page: keysToPage(going); break;
        // The keyboard stays in the field for now; `refresh` moves it once the page can take it.
        case KeysGo::pageOnceShown: keysAwaitPage_ = true; break;
        case KeysGo::dialog: dialogView_->takeFocus(); break;
        case KeysGo::coverControl: startPage_->firstControl().grab_focus(); break;
        // The keyboard is already in the address field, so there is nothing to move.
        case KeysGo::stay:
        case KeysGo::addressField: break;
    }
    // A long address shows its start (its host), as the page's next address will.
    address_.set_position(0);
}

void BrowserPane::keysToPage(bool going) {
    // Focus moves first: `followAddress` refuses to write to the field while it has the keyboard,
    // and leaving it clears `addressFocused_`.
    gtk_widget_grab_focus(session_.pageWidget());
    // The field shows the address of the page that loads, also when it is the one shown.
    if (going) followAddress(true);
}

PageDialogView::Focus BrowserPane::focusPlace() {
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    auto* page = Glib::wrap(session_.pageWidget());
    using Focus = PageDialogView::Focus;
    // The order of the tests matters: the dialog and the page lie inside the pane too, so they are
    // tried before the wider check. `toolbar` therefore also covers the start page's buttons.
    return !focus                                       ? Focus::nowhere
           : focus->is_ancestor(*dialogView_)           ? Focus::dialog
           : focus == page || focus->is_ancestor(*page) ? Focus::page
           : focus->is_ancestor(*this)                  ? Focus::toolbar
                                                        : Focus::elsewhere;
}

void BrowserPane::showDialog() {
    const auto& shown = session_.dialogs().shown();
    // Where the keyboard was before the dialog goes, which lets go of it.
    auto place = focusPlace();
    scrim_.set_visible(shown.has_value());
    dialogView_->set_visible(shown.has_value());
    placePageInTabOrder();
    // With no dialog left, the keyboard goes on only if it was in the dialog or in a page that is
    // now covered.
    if (!shown) return handOnKeys(place);
    dialogView_->show(*shown, session_.dialogs().offersStop());
    // The dialog gets its content before the keyboard, and a pane that isn't on screen doesn't
    // claim the keyboard at all.
    if (get_mapped() && PageDialogView::takesFocus(place)) dialogView_->takeFocus();
}

void BrowserPane::handOnKeys(PageDialogView::Focus place) {
    // The start page offers its dev servers; an ended page's word has no control.
    bool started = startPage_->get_visible();
    switch (keysGo(KeysCause::pageChanged, place, dialogView_->get_visible(), started || endedView_->get_visible() || stalledView_->get_visible(),
                   started)) {
        // A page change yields only `stay` of these three; the other two answer a submit.
        case KeysGo::stay:
        case KeysGo::pageOnceShown:
        case KeysGo::dialog: break;
        case KeysGo::page: gtk_widget_grab_focus(session_.pageWidget()); break;
        case KeysGo::coverControl:
        case KeysGo::addressField:
            // An ended page's parts let go of the keyboard as its process goes, and GTK
            // moves it on once the window is next laid out: the pane's choice comes after.
            coverKeys_.disconnect();
            // At most one such move is pending, as the line above drops the earlier one. It runs
            // once, and `started` is copied, so it acts on the cover seen when it was queued.
            coverKeys_ = Glib::signal_idle().connect([this, started] {
                if (started)
                    startPage_->firstControl().grab_focus();
                else
                    address_.grab_focus();
                return false;
            });
            break;
    }
}

void BrowserPane::placePageInTabOrder() {
    // Tab passes over a page that is covered or blocked (an empty one would hold the
    // keyboard for good): from the address field to the start page's buttons or the
    // dialog, and on.
    bool covered = startPage_->get_visible() || endedView_->get_visible() || stalledView_->get_visible();
    // Focus is barred on the frame, not on the page's own widget, which belongs to the session.
    pageFrame_->set_can_focus(pageTakesKeys(covered, dialogView_->get_visible()));
}

void BrowserPane::restartPick() {
    // The former pick is cancelled before a new one begins, so the pane never has two under way.
    if (pick_) pick_->cancel();
    // The model outlives the pane, which may go before a pick it started hands over.
    pick_ = session_.pick([&model = model_](const PickedElement& element, const std::optional<Bytes>& image) {
        model.attachPick(element, image);
    });
}

// Also runs from the destructor and when no pick was started, so an empty `pick_` is fine.
void BrowserPane::stopPick() {
    if (pick_) pick_->cancel();
    pick_.reset();
}

}  // namespace lumbra
