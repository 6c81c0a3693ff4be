#pragma once

#include <glibmm/refptr.h>
#include <gtkmm/box.h>

#include "ChatScreen/TranscriptItem.h"

namespace lumbra {

class AssistantText;
class ChatMirror;
class NoticeRow;
class PermissionCard;
class ToolRow;
class UserBubble;

// One row of the transcript: the view of its item's case, made on first need and kept
// for the next item the list binds to this row, so a recycled row reuses its views.
// A row that shows nothing (an allowed tool request) is empty and takes no room. A long
// answer shows a frame's worth of new text a frame, so a long paragraph or code block
// arriving whole never holds up the screen.
class ChatItemRow : public Gtk::Box {
public:
    explicit ChatItemRow(ChatMirror& mirror);
    ~ChatItemRow() override;

    // Shows `item` and follows its changes until the next bind or `unbind`.
    void bind(const Glib::RefPtr<TranscriptItem>& item);
    void unbind();

private:
    ChatMirror& mirror_;
    Glib::RefPtr<TranscriptItem> item_;
    sigc::connection changed_;
    UserBubble* user_ = nullptr;
    AssistantText* assistant_ = nullptr;
    ToolRow* tool_ = nullptr;
    PermissionCard* permission_ = nullptr;
    NoticeRow* notice_ = nullptr;
    guint later_ = 0;  // the frame that shows more of a long answer

    void show();
    template <typename View, typename... Args>
    View& view(View*& slot, Args&... args);
};

}  // namespace lumbra
