#pragma once

#include <gtkmm/scrolledwindow.h>

#include "ChatScreen/TranscriptList.h"
#include "ChatScreen/TranscriptModel.h"

namespace lumbra {

class ChatMirror;

// A chat's transcript: the rows of the mirror's log in a scrolled column no wider than
// `maximumWidth`, centred. It follows the log; the rows answer through the mirror.
class TranscriptView : public Gtk::ScrolledWindow {
public:
    static constexpr int maximumWidth = 820;

    explicit TranscriptView(ChatMirror& mirror);
    ~TranscriptView() override;

    const TranscriptModel& model() const { return model_; }
    TranscriptList& list() { return *list_; }

private:
    ChatMirror& mirror_;
    TranscriptModel model_;
    TranscriptList* list_ = nullptr;
    sigc::connection logChanged_;
};

}  // namespace lumbra
