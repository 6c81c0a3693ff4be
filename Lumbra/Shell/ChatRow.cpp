/*
 * Shows one chat as a button that can be refilled: the constructor wires the click and the context
 * menu once, and `show` swaps in another chat. Both handlers read `chat_` when they run, so they
 * act on the chat last shown.
 */
#include "Shell/ChatRow.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include "Model/AppModel.h"
#include "Shell/ContextMenu.h"
#include "Styles/Accessibility.h"
#include "Tokens/Typography.h"

namespace lumbra {

ChatRow::ChatRow(AppModel& model) : model_(model), content_(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("lumbra-button");
    add_css_class("plain");
    add_css_class("chat-row");
    set_focusable(false);
    set_focus_on_click(false);
    dot_.set_valign(Gtk::Align::CENTER);
    title_.add_css_class(Typography::caption.cssClass());
    title_.set_xalign(0);
    title_.set_hexpand(true);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_single_line_mode(true);
    content_.append(dot_);
    content_.append(title_);
    set_child(content_);
    signal_clicked().connect([this] {
        // Set before the chat, so whatever reacts to the chat's change already finds its project
        // selected.
        model_.selectedProjectID.set(chat_.projectID);
        model_.selectedChatID.set(chat_.id);
    });

    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("delete", [this] { model_.deleteChat(chat_); });
    // The name "row" is the prefix by which the menu's "row.delete" finds this action.
    insert_action_group("row", actions);
    ContextMenu::attach(*this, [] {
        auto menu = Gio::Menu::create();
        menu->append("Delete Chat", "row.delete");
        return menu;
    });
}

void ChatRow::show(const SidebarRow& row) {
    // The row must hold a chat, as it is dereferenced unchecked. The copy serves later clicks.
    chat_ = *row.chat;
    title_.set_text(chat_.title);
    // A refilled row may carry either colour class, so both go before one is added.
    title_.remove_css_class("fg-text");
    title_.remove_css_class("fg-textSecondary");
    title_.add_css_class(row.highlighted ? "fg-text" : "fg-textSecondary");
    if (row.highlighted)
        add_css_class("selected");
    else
        remove_css_class("selected");
    dot_.setStatus(row.status);
    Accessibility::setLabel(*this, chat_.title);
    Accessibility::setDescription(*this, StatusDot::spoken(row.status));
    Accessibility::setSelected(*this, row.highlighted);
}

}  // namespace lumbra
