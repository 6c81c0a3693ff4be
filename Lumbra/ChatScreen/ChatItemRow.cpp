#include "ChatScreen/ChatItemRow.h"

#include "ChatScreen/AssistantText.h"
#include "ChatScreen/NoticeRow.h"
#include "ChatScreen/PermissionCard.h"
#include "ChatScreen/ToolRow.h"
#include "ChatScreen/UserBubble.h"

namespace lumbra {

namespace {
constexpr int rowSpacing = 12;
constexpr int topPadding = 20;
constexpr int sidePadding = 24;
}  // namespace

ChatItemRow::ChatItemRow(ChatMirror& mirror) : Gtk::Box(Gtk::Orientation::VERTICAL), mirror_(mirror) {
    add_css_class("chat-item-row");
    set_margin_start(sidePadding);
    set_margin_end(sidePadding);
}

ChatItemRow::~ChatItemRow() { changed_.disconnect(); }

void ChatItemRow::bind(const Glib::RefPtr<TranscriptItem>& item, bool first) {
    changed_.disconnect();
    item_ = item;
    first_ = first;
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
    if (!item_) return;
    Gtk::Widget* shown = nullptr;
    std::visit(
        [&](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, ChatItem::User>) {
                view(user_).show(c.text);
                shown = user_;
            } else if constexpr (std::is_same_v<Case, ChatItem::Assistant>) {
                view(assistant_).show(c.text);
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
        if (child) child->set_visible(child == shown);
    // Rows stand apart by a top margin; a row that shows nothing (an allowed tool
    // request) takes no room at all.
    bool empty = shown == permission_ && !permission_->get_first_child();
    set_margin_top(empty ? 0 : first_ ? topPadding : rowSpacing);
}

}  // namespace lumbra
