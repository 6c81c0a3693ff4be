#include "ChatScreen/ChatItemRow.h"

#include "ChatScreen/AssistantText.h"
#include "ChatScreen/NoticeRow.h"
#include "ChatScreen/PermissionCard.h"
#include "ChatScreen/ToolRow.h"
#include "ChatScreen/UserBubble.h"

namespace lumbra {

ChatItemRow::ChatItemRow(ChatMirror& mirror) : Gtk::Box(Gtk::Orientation::VERTICAL), mirror_(mirror) {
    add_css_class("chat-item-row");
    // A disposed widget takes no calls: the frame callback goes while it still can.
    signal_destroy().connect(sigc::mem_fun(*this, &ChatItemRow::stopShowing));
}

ChatItemRow::~ChatItemRow() { unbind(); }

void ChatItemRow::bind(const Glib::RefPtr<TranscriptItem>& item) {
    unbind();
    item_ = item;
    changed_ = item_->signalChanged.connect(sigc::mem_fun(*this, &ChatItemRow::show));
    show();
}

void ChatItemRow::unbind() {
    changed_.disconnect();
    stopShowing();
    item_.reset();
}

void ChatItemRow::stopShowing() {
    if (tick_ && gobj()) remove_tick_callback(tick_);
    tick_ = 0;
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
    if (!item_) return;
    Gtk::Widget* shown = nullptr;
    std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatItem::User>) {
                if (const auto& piece = item_->piece())
                    view(user_).showPiece(*piece->message, piece->text, piece->index == 0,
                                          piece->index + 1 == piece->count);
                else
                    view(user_).show(c.text);
                shown = user_;
            } else if constexpr (std::is_same_v<Case, ChatItem::Assistant>) {
                // A long answer fills in over a few frames, so the window keeps answering.
                if (!view(assistant_).show(c.text, AssistantText::bytesPerFrame) && !tick_)
                    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                        tick_ = 0;
                        show();
                        return false;
                    });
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
