#pragma once

#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>

#include "ChatScreen/TranscriptModel.h"

namespace lumbra {

class ChatMirror;

// The rows of a chat's transcript in a recycling list: only the rows near the visible
// part exist as widgets, rebound to other items as the person scrolls. It follows the
// mirror's log; the rows answer through the mirror.
class TranscriptView : public Gtk::ScrolledWindow {
public:
    // The transcript column is no wider than this, centred in wider windows.
    static constexpr int maximumWidth = 820;

    explicit TranscriptView(ChatMirror& mirror);
    ~TranscriptView() override;

    const TranscriptModel& model() const { return model_; }
    Gtk::ListView& list() { return *list_; }
    // How many row widgets the list has made so far.
    std::size_t rowsMade() const { return rowsMade_; }

private:
    ChatMirror& mirror_;
    TranscriptModel model_;
    Gtk::ListView* list_ = nullptr;
    sigc::connection logChanged_;
    std::size_t rowsMade_ = 0;
};

}  // namespace lumbra
