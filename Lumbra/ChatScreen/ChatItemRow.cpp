/*
 * Shows one transcript item by visiting its value and filling the view for that case. `bind`
 * connects the item's change signal to `show` and runs it at once, so first display and later
 * updates take the same path. An answer that exceeds the frame's budget makes `show` ask for a
 * tick callback, which runs it again until no text is left.
 */
#include "ChatScreen/ChatItemRow.h"

#include "ChatScreen/AssistantText.h"
#include "ChatScreen/NoticeRow.h"
#include "ChatScreen/PermissionCard.h"
#include "ChatScreen/ToolRow.h"
#include "ChatScreen/UserBubble.h"

namespace lumbra {

ChatItemRow::ChatItemRow(ChatMirror& mirror) : Gtk::Box(Gtk::Orientation::VERTICAL), mirror_(mirror) {
    add_css_class("chat-item-row");
}

ChatItemRow::~ChatItemRow() {
    changed_.disconnect();
    // The tick callback captures `this`, so it must not outlive the row; removing it needs the GTK
    // object, which may already be gone.
    if (later_ && gobj()) remove_tick_callback(later_);
}

void ChatItemRow::bind(const Glib::RefPtr<TranscriptItem>& item) {
    // Without this, a recycled row would also redraw on changes of its former item.
    changed_.disconnect();
    item_ = item;
    changed_ = item_->signalChanged.connect(sigc::mem_fun(*this, &ChatItemRow::show));
    show();
}

void ChatItemRow::unbind() {
    changed_.disconnect();
    item_.reset();
}

template <typename View, typename... Args>
View& ChatItemRow::view(View*& slot, Args&... args) {
    if (!slot) {
        slot = Gtk::make_managed<View>(args...);
        append(*slot);
    }
    return *slot;
}

void ChatItemRow::show() {
    // A pending tick can still arrive after `unbind` has cleared the item.
    if (!item_) return;
    Gtk::Widget* shown = nullptr;
    std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatItem::User>) {
                // The two flags mark the message's first and last piece: of three, index 0 sets
                // the first and index 2 the second.
                if (const auto& piece = item_->piece())
                    view(user_).showPiece(*piece->message, piece->text, piece->index == 0,
                                          piece->index + 1 == piece->count);
                else
                    view(user_).show(c.text);
                shown = user_;
            } else if constexpr (std::is_same_v<Case, ChatItem::Assistant>) {
                const auto& piece = item_->piece();
                // `show` stands first in the condition so that it runs even while a callback is
                // pending; `later_` then keeps a second one from being added.
                if (!view(assistant_).show(piece ? piece->text : std::string_view(c.text), AssistantText::bytesPerFrame) &&
                    !later_) {
                    later_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                        // Cleared before `show`, so that call can ask for the next frame;
                        // returning false removes this callback.
                        later_ = 0;
                        show();
                        return false;
                    });
                }
                shown = assistant_;
            } else if constexpr (std::is_same_v<Case, ChatItem::Tool>) {
                view(tool_).show(item_);
                shown = tool_;
            } else if constexpr (std::is_same_v<Case, ChatItem::Permission>) {
                view(permission_, mirror_).show(item_);
                shown = permission_;
            } else {
                view(notice_).show(c.text, c.isError);
                shown = notice_;
            }
        },
        item_->item().value);
    for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{user_, assistant_, tool_, permission_, notice_})
        if (child) child->set_visible(child == shown && shown->get_first_child());
}

}  // namespace lumbra
