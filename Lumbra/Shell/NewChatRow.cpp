/*
 * Lays out a plus icon, an expanding title and a faint shortcut label in one horizontal box, and
 * turns a click into a call to the model's newChat().
 */
#include "Shell/NewChatRow.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Styles/Accessibility.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra {

NewChatRow::NewChatRow(AppModel& model) {
    add_css_class("lumbra-button");
    add_css_class("plain");
    add_css_class("new-chat-row");
    add_css_class(Typography::caption.cssClass());
    set_focusable(false);
    set_focus_on_click(false);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* plus = Gtk::make_managed<IconImage>(Iconoir::plus, 14);
    plus->set_valign(Gtk::Align::CENTER);
    content->append(*plus);
    auto* title = Gtk::make_managed<Gtk::Label>("New chat");
    title->set_xalign(0);
    // The title takes the spare width, which pushes the shortcut to the trailing edge.
    title->set_hexpand(true);
    content->append(*title);
    content->append(*Gtk::make_managed<TokenLabel>("Ctrl+N", Typography::caption, Palette::faintText));
    set_child(*content);
    Accessibility::setLabel(*this, "New chat");
    // The handler keeps a reference to the model, so the model has to outlive the row.
    signal_clicked().connect([&model] { model.newChat(); });
}

}  // namespace lumbra
