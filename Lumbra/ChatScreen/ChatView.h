#pragma once

#include <memory>
#include <string>

#include <gtkmm/box.h>

#include "Chat/ChatLog.h"

namespace lumbra {

class AppModel;
class AssistantText;
class ChatMirror;
class ChatTitleBar;
class Composer;
class NoticeRow;
class TranscriptView;
class WorkingRow;

// One chat in the main window's chat column: its title bar, the transcript with its
// live tail (the streaming answer, or "Working…") and the start error under it, and
// the composer. Everything shown is read from the chat's mirror; the transcript keeps
// following the end while the person is there.
class ChatView : public Gtk::Box {
public:
    ChatView(AppModel& model, std::shared_ptr<ChatMirror> run);
    ~ChatView() override;

    // What ends the transcript after the log's items.
    enum class Tail { none, streaming, working };
    static Tail tail(const ChatLog& log, bool isWorking);

    ChatMirror& run() { return *run_; }
    ChatTitleBar& titleBar() { return *titleBar_; }
    TranscriptView& transcript() { return *transcript_; }
    Composer& composer() { return *composer_; }
    // The tail and start error as shown now.
    Tail shownTail() const { return shownTail_; }
    const std::string& shownStreaming() const { return shownStreaming_; }
    bool showsStartError() const;

private:
    std::shared_ptr<ChatMirror> run_;
    ChatTitleBar* titleBar_ = nullptr;
    TranscriptView* transcript_ = nullptr;
    Gtk::Box* tailBox_ = nullptr;
    AssistantText* streaming_ = nullptr;
    WorkingRow* working_ = nullptr;
    NoticeRow* startError_ = nullptr;
    Composer* composer_ = nullptr;
    Tail shownTail_ = Tail::none;
    std::string shownStreaming_;
    guint tick_ = 0;
    sigc::connection log_, state_;

    // The tail follows the log at most once a frame: streamed text may arrive far
    // faster than it can be drawn.
    void scheduleTail();
    void refreshTail();
    void stopFollowing();
    void focusAfterAnswer();
};

}  // namespace lumbra
