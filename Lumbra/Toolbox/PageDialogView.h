#pragma once

#include <cstddef>
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "Styles/WidgetClass.h"
#include "Toolbox/PageDialog.h"
#include "Toolbox/PageDialogs.h"

namespace lumbra {

// A page's dialog as the browser pane shows it over the page: who asks, the message as
// plain text, a prompt's field, the offer to stop the page's dialogs, and its buttons.
// Return accepts and Escape cancels; an answer goes to the page's dialogs. The keyboard
// that is in the dialog stays there until it is answered: Tab goes round its controls.
class PageDialogView : public WidgetClass, public Gtk::Box {
public:
    explicit PageDialogView(PageDialogs& dialogs);

    // Where the keyboard is as a dialog comes, and whether it moves to the dialog: from
    // the page or from nowhere, but not from where the person is typing.
    enum class Focus { nowhere, page, dialog, toolbar, elsewhere };
    static bool takesFocus(Focus focus) { return focus == Focus::nowhere || focus == Focus::page || focus == Focus::dialog; }

    // Shows the dialog, with the offer to stop the page's dialogs when `offersStop`.
    void show(const PageDialog& dialog, bool offersStop);
    // Gives the keyboard to the prompt's field, else to the accepting button.
    void takeFocus();
    // The stop Tab (or Shift+Tab when `backward`) goes to among the dialog's `count`
    // stops from the one at `at`: round from the last to the first and back. From outside
    // the dialog (no `at`), its first stop, or its last going back.
    static std::optional<std::size_t> nextStop(std::size_t count, std::optional<std::size_t> at, bool backward);

    // The pieces, for tests.
    Gtk::Label& message() { return message_; }
    Gtk::Entry& field() { return field_; }
    Gtk::CheckButton& stopOffer() { return stop_; }
    Gtk::Button& acceptButton() { return accept_; }
    Gtk::Button& cancelButton() { return cancel_; }

private:
    PageDialogs& dialogs_;
    Gtk::Label heading_, message_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Entry field_;
    Gtk::CheckButton stop_;
    Gtk::Box buttons_;
    Gtk::Button &cancel_, &accept_;

    void answer(bool accepted);
    static gboolean focus(GtkWidget* widget, GtkDirectionType direction);
    bool moveFocus(GtkDirectionType direction);
};

}  // namespace lumbra
