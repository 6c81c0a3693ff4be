#include "Shell/ContextMenu.h"

#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/popovermenu.h>

#include "Components/QuietTooltips.h"

namespace lumbra::ContextMenu {

namespace {

void open(Gtk::Widget& widget, const Glib::RefPtr<Gio::MenuModel>& model, double x, double y) {
    // Made for each opening and let go once closed, so the widget keeps no popover.
    auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(model);
    popover->set_parent(widget);
    popover->set_has_arrow(false);
    popover->set_halign(Gtk::Align::START);
    popover->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    QuietTooltips::whileShown(*popover, widget);
    // The chosen item may remove the widget itself (a row's "Remove"): its popover goes
    // with it, and nothing touches the popover after it is gone. Slots bound to the
    // popover are dropped when it is.
    widget.signal_destroy().connect(sigc::mem_fun(*popover, &Gtk::Widget::unparent));
    popover->signal_closed().connect([popover] {
        // After the chosen item's action has run.
        Glib::signal_idle().connect_once(sigc::mem_fun(*popover, &Gtk::Widget::unparent));
    });
    popover->popup();
}

}  // namespace

void attach(Gtk::Widget& widget, std::function<Glib::RefPtr<Gio::MenuModel>()> menu) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    click->signal_pressed().connect([&widget, menu, gesture = click.get()](int, double x, double y) {
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        open(widget, menu(), x, y);
    });
    widget.add_controller(click);
    auto press = Gtk::GestureLongPress::create();
    press->signal_pressed().connect([&widget, menu](double x, double y) { open(widget, menu(), x, y); });
    widget.add_controller(press);
}

}  // namespace lumbra::ContextMenu
