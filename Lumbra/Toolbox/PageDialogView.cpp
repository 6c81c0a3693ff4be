/*
 * One widget serves every dialog: show() refills its controls and sets which are visible, and
 * takeFocus() relies on that, so it belongs after show(). Both buttons, Return in the field and
 * Escape all end in answer(), which reads the controls and passes the result to the PageDialogs
 * held by reference, which must outlive this view. GTK asks the class's focus hook where Tab or an
 * arrow goes; the hook finds the C++ object and moveFocus() picks the control.
 */
#include "Toolbox/PageDialogView.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/window.h>

#include <initializer_list>
#include <vector>

#include "ChatScreen/CardButton.h"
#include "Styles/Accessibility.h"
#include "Styles/DesignStyles.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

const WidgetClass::Info info{"page-dialog", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG};

constexpr const char* sheet = R"css(
page-dialog {
  background-color: @lumbra_surfaceRaised;
  border-radius: 14px;
  box-shadow: inset 0 0 0 1px @lumbra_borderStrong, 0 8px 24px alpha(@lumbra_shadow, 0.3);
  padding: 16px;
  color: @lumbra_text;
}
.page-dialog-scrim {
  background-color: alpha(@lumbra_shadow, 0.2);
}
page-dialog .page-dialog-heading {
  color: @lumbra_textMuted;
}
page-dialog scrolledwindow, page-dialog scrollbar, page-dialog scrollbar trough {
  background: none;
  border: none;
}
page-dialog entry {
  min-height: 30px;
  padding: 0 10px;
  border: none;
  border-radius: 8px;
  box-shadow: inset 0 0 0 1px @lumbra_borderStrong;
  background-color: @lumbra_field;
  color: @lumbra_text;
}
page-dialog checkbutton {
  color: @lumbra_textSecondary;
}
)css";

}  // namespace

PageDialogView::PageDialogView(PageDialogs& dialogs)
    : Glib::ObjectBase("LumbraPageDialog"),
      WidgetClass(info),
      Gtk::Box(Gtk::Orientation::VERTICAL, 10),
      dialogs_(dialogs),
      buttons_(Gtk::Orientation::HORIZONTAL, 8),
      cancel_(*Gtk::make_managed<CardButton>("Cancel", false, [this] { answer(false); })),
      accept_(*Gtk::make_managed<CardButton>("OK", true, [this] { answer(true); })) {
    DesignStyles::addOnce(sheet);
    set_size_request(360, -1);
    // GTK asks a widget where the keyboard goes next through its class; this type is the
    // dialog's own.
    GTK_WIDGET_GET_CLASS(gobj())->focus = &PageDialogView::focus;

    heading_.add_css_class("page-dialog-heading");
    heading_.add_css_class(Typography::caption.cssClass());
    heading_.set_xalign(0);
    heading_.set_ellipsize(Pango::EllipsizeMode::END);
    heading_.set_use_markup(false);
    append(heading_);

    // The page's text is plain text: never markup, never a link.
    message_.set_use_markup(false);
    message_.set_wrap(true);
    // A long word without spaces breaks inside itself, since the scroller below never scrolls
    // sideways.
    message_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    message_.set_xalign(0);
    message_.set_yalign(0);
    message_.set_selectable(false);
    message_.set_max_width_chars(60);
    message_.add_css_class(Typography::body.cssClass());
    scroller_.set_child(message_);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The scroller grows with the message up to 240 pixels; beyond that the text scrolls and the
    // buttons keep their place.
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(240);
    append(scroller_);

    Accessibility::setLabel(field_, "Answer");
    field_.signal_activate().connect([this] { answer(true); });
    append(field_);

    stop_.set_label(PageDialog::stopText);
    stop_.add_css_class(Typography::caption.cssClass());
    append(stop_);

    buttons_.set_halign(Gtk::Align::END);
    buttons_.append(cancel_);
    buttons_.append(accept_);
    append(buttons_);

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            // Other keys return false and go on to whatever handles them next.
            if (key != GDK_KEY_Escape) return false;
            answer(false);
            return true;
        },
        false);
    add_controller(keys);
}

void PageDialogView::show(const PageDialog& dialog, bool offersStop) {
    auto heading = PageDialog::heading(dialog.pageURL);
    heading_.set_text(heading);
    auto text = PageDialog::plainText(dialog.message, PageDialog::shownLimit);
    message_.set_text(text);
    message_.set_visible(!text.empty());
    scroller_.set_visible(!text.empty());
    Accessibility::setLabel(*this, heading);
    Accessibility::setDescription(*this, text);

    bool prompt = dialog.kind == PageDialog::Kind::prompt;
    field_.set_visible(prompt);
    // Setting the text for every kind also clears what was typed for an earlier dialog.
    field_.set_text(prompt ? PageDialog::shownDefault(dialog.defaultText) : "");

    // The tick is cleared because the same box served the dialog before, and its choice must not
    // carry over.
    stop_.set_active(false);
    stop_.set_visible(offersStop);

    auto cancel = PageDialog::cancelText(dialog.kind);
    cancel_.set_visible(cancel.has_value());
    cancel_.set_label(cancel.value_or(""));
    accept_.set_label(PageDialog::acceptText(dialog.kind));
}

void PageDialogView::takeFocus() {
    // The app moved the keyboard: the ring shows where it went.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->set_focus_visible(true);
    if (field_.get_visible())
        field_.grab_focus();
    else
        accept_.grab_focus();
}

// An index past the end counts as outside. With three stops, forward from 2 gives 3 % 3 = 0, and
// backward from 0 gives (0 + 3 - 1) % 3 = 2; adding the count first keeps the unsigned sum from
// wrapping below zero.
std::optional<std::size_t> PageDialogView::nextStop(std::size_t count, std::optional<std::size_t> at, bool backward) {
    if (count == 0) return std::nullopt;
    if (!at || *at >= count) return backward ? count - 1 : 0;
    return backward ? (*at + count - 1) % count : (*at + 1) % count;
}

gboolean PageDialogView::focus(GtkWidget* widget, GtkDirectionType direction) {
    auto* view = dynamic_cast<PageDialogView*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget)));
    return view && view->moveFocus(direction);
}

// True tells GTK the move is dealt with. Returning `inside` when nothing moved therefore keeps the
// keyboard here, while a move that began outside may go on past the dialog.
bool PageDialogView::moveFocus(GtkDirectionType direction) {
    auto* root = get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    bool inside = focus && focus->is_ancestor(*this);
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) {
        // Arrows move among the controls as anywhere else, but not out of the dialog.
        auto* parent = GTK_WIDGET_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(gobj())));
        // The parent class's handler is called directly, because this class's own slot leads back
        // here and would recurse without end.
        return parent->focus(GTK_WIDGET(gobj()), direction) || inside;
    }
    std::vector<Gtk::Widget*> stops;
    std::optional<std::size_t> at;
    for (Gtk::Widget* stop : std::initializer_list<Gtk::Widget*>{&field_, &stop_, &cancel_, &accept_}) {
        if (!stop->get_visible() || !stop->is_sensitive()) continue;
        // An entry's keyboard focus sits on a text widget within it, so descendants count too. The
        // size before the push is the index this stop is about to get.
        if (focus && (focus == stop || focus->is_ancestor(*stop))) at = stops.size();
        stops.push_back(stop);
    }
    // An alert without the offer has one stop, so Tab from it gives (0 + 1) % 1 = 0, the same
    // button.
    auto next = nextStop(stops.size(), at, direction == GTK_DIR_TAB_BACKWARD);
    return (next && stops[*next]->grab_focus()) || inside;
}

void PageDialogView::answer(bool accepted) {
    // A default too long to show answers whole, as long as the person left it.
    auto text = field_.get_text().raw();
    // This comes before the answer is sent, which clears the shown dialog and with it the default
    // text.
    if (const auto& shown = dialogs_.shown()) text = PageDialog::promptAnswer(*shown, text);
    dialogs_.answer(accepted, text, stop_.get_visible() && stop_.get_active());
}

}  // namespace lumbra
