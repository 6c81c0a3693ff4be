#include "Pages/PageFrame.h"

#include <gtkmm/binlayout.h>

#include "Components/KeyPresses.h"


namespace lumbra {

namespace {

bool isTab(GdkEvent* event) {
    if (gdk_event_get_event_type(event) != GDK_KEY_PRESS) return false;
    auto key = gdk_key_event_get_keyval(event);
    auto modifiers = gdk_event_get_modifier_state(event);
    // Ctrl+Tab and the like are the window's shortcuts, not a move through the controls.
    if (modifiers & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return false;
    return key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab;
}

bool isBackward(GdkEvent* event) {
    return gdk_key_event_get_keyval(event) == GDK_KEY_ISO_Left_Tab || (gdk_event_get_modifier_state(event) & GDK_SHIFT_MASK);
}

}  // namespace

bool PageFrame::letsGo(GtkDirectionType direction, const std::optional<LastTab>& tab) {
    if (!tab || tab->used) return false;
    return (direction == GTK_DIR_TAB_FORWARD && !tab->backward) || (direction == GTK_DIR_TAB_BACKWARD && tab->backward);
}

PageFrame::PageFrame(Gtk::Widget& page) : Glib::ObjectBase("LumbraPageFrame"), page_(page) {
    add_css_class("focus-ring-inside");
    set_layout_manager(Gtk::BinLayout::create());
    set_hexpand(true);
    set_vexpand(true);
    // GTK asks a widget where the keyboard goes next through its class; this type is the
    // frame's own, so only frames answer differently.
    GTK_WIDGET_GET_CLASS(gobj())->focus = &PageFrame::focus;
    page_.set_parent(*this);

    // The keys the page takes pass here first.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this, controller = keys.get()](guint, guint, Gdk::ModifierType) {
            noteKey(gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller->gobj())));
            return false;
        },
        false);
    add_controller(keys);

    signal_realize().connect(sigc::mem_fun(*this, &PageFrame::attachToWindow));
    signal_unrealize().connect(sigc::mem_fun(*this, &PageFrame::detachFromWindow));
    // A frame let go by its parent is disposed before this object's destructor runs, and
    // GTK wants its child gone by then: the page goes back to its owner at disposal.
    signal_destroy().connect(sigc::mem_fun(*this, &PageFrame::letGo));
}

PageFrame::~PageFrame() { letGo(); }

void PageFrame::letGo() {
    detachFromWindow();
    forgetTab();
    if (page_.get_parent() == this) page_.unparent();
}

gboolean PageFrame::focus(GtkWidget* widget, GtkDirectionType direction) {
    auto* frame = dynamic_cast<PageFrame*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget)));
    return frame && frame->moveFocus(direction);
}

bool PageFrame::moveFocus(GtkDirectionType direction) {
    if (!pageHasFocus()) {
        // Only Tab goes into a page: an arrow key moves among the controls around it.
        if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return false;
        forgetTab();
        return page_.grab_focus();
    }
    std::optional<LastTab> tab = tab_ ? std::optional<LastTab>(last_) : std::nullopt;
    if (!letsGo(direction, tab)) return true;
    last_.used = true;
    // The window's own Tab handling, which shows where the keyboard went, never sees this
    // Tab: the page took it.
    if (window_) gtk_window_set_focus_visible(GTK_WINDOW(window_), TRUE);
    return false;
}

bool PageFrame::pageHasFocus() const {
    auto* root = gtk_widget_get_root(const_cast<GtkWidget*>(page_.gobj()));
    auto* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == page_.gobj() || gtk_widget_is_ancestor(focus, page_.gobj()));
}

void PageFrame::noteKey(GdkEvent* event) {
    forgetTab();
    if (!event || !isTab(event)) return;
    tab_ = gdk_event_ref(event);
    last_ = {isBackward(event), false};
}

void PageFrame::forgetTab() {
    if (tab_) gdk_event_unref(tab_);
    tab_ = nullptr;
}

void PageFrame::attachToWindow() {
    detachFromWindow();
    auto* root = gtk_widget_get_root(gobj());
    if (!GTK_IS_WINDOW(root)) return;
    window_ = GTK_WIDGET(root);
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    // WebKit hands a key the page didn't take back to the window, a Tab too after the
    // page has given the keyboard up with it: the window would move the keyboard a second
    // time. The Tab comes back as the very event the page took.
    windowKeys_ = Gtk::EventControllerKey::create();
    windowKeys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    windowKeys_->signal_key_pressed().connect(
        [this](guint, guint, Gdk::ModifierType) {
            return tab_ && gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(windowKeys_->gobj())) == tab_;
        },
        false);
    gtk_widget_add_controller(window_, GTK_EVENT_CONTROLLER(g_object_ref(windowKeys_->gobj())));
    auto follow = G_CALLBACK(+[](PageFrame* self) { self->followFocus(); });
    focusChanged_ = g_signal_connect_swapped(window_, "notify::focus-widget", follow, this);
    focusShown_ = g_signal_connect_swapped(window_, "notify::focus-visible", follow, this);
    followFocus();
}

void PageFrame::detachFromWindow() {
    if (window_) {
        gtk_widget_remove_controller(window_, GTK_EVENT_CONTROLLER(windowKeys_->gobj()));
        g_signal_handler_disconnect(window_, focusChanged_);
        g_signal_handler_disconnect(window_, focusShown_);
        g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
        window_ = nullptr;
        remove_css_class("focus-shown");
    }
    windowKeys_.reset();
    hadFocus_ = false;
}

void PageFrame::followFocus() {
    bool has = window_ && pageHasFocus();
    bool arrived = has && !hadFocus_;
    hadFocus_ = has;
    // The window shows where a key sent the keyboard (KeyPresses), but a click leaves the
    // ring a key showed: as the pointer brings the keyboard into the page, it goes.
    if (arrived && !KeyPresses::lastWasKey()) gtk_window_set_focus_visible(GTK_WINDOW(window_), FALSE);
    bool shown = has && gtk_window_get_focus_visible(GTK_WINDOW(window_));
    if (shown)
        add_css_class("focus-shown");
    else
        remove_css_class("focus-shown");
}

}  // namespace lumbra
