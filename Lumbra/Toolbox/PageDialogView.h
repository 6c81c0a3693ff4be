#pragma once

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
// Return accepts and Escape cancels; an answer goes to the page's dialogs.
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
};

}  // namespace lumbra
