#pragma once

// The middle column of the main window: the selected chat's view, or the empty chat
// while none is selected. A chat's view is made afresh whenever another chat is
// selected, so nothing of the old view's own state (scroll position, unsent text)
// carries over; the chat's transcript lives on in its mirror.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>

#include "Agent/ChatMirror.h"

namespace lumbra {

class AppModel;

class ChatColumn : public Gtk::Box {
public:
    // Makes the view of one chat from its mirror.
    using ChatViewFactory = std::function<Gtk::Widget*(std::shared_ptr<ChatMirror> run)>;

    ChatColumn(AppModel& model, ChatViewFactory chatView);

    // The chat whose view is shown; absent while the empty chat is.
    const std::optional<std::string>& shownChatID() const { return shownChatID_; }

private:
    AppModel& model_;
    ChatViewFactory chatView_;
    std::optional<std::string> shownChatID_;

    void refresh();
    void show(Gtk::Widget& content);
};

}  // namespace lumbra
