#pragma once

#include <map>
#include <string>

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

#include "Chat/ChatItem.h"

namespace lumbra {

// One row of the transcript's list model: the chat item as the log holds it, and what
// the person has done in its row (an opened result, a reason being typed, chosen
// answers). The list recycles row widgets, so this state lives here, as long as the
// item keeps its id, and not in a widget.
class TranscriptItem : public Glib::Object {
public:
    // What the person has entered or opened in the row; never stored.
    struct RowState {
        bool expanded = false;  // a tool row shows its result
        bool denying = false;   // a card shows the reason field instead of its two buttons
        std::string reason;
        std::map<std::string, std::string> answers;  // question text → chosen option label
        bool answered = false;  // the card's answer has left: its controls stay disabled
    };

    static Glib::RefPtr<TranscriptItem> create(ChatItem item);

    const ChatItem& item() const { return item_; }
    // Stores a changed item and tells the row showing it.
    void setItem(ChatItem item);

    RowState state;
    // The item changed, or the row state changed in a way the row must redraw for.
    sigc::signal<void()> signalChanged;

protected:
    explicit TranscriptItem(ChatItem item);

private:
    ChatItem item_;
};

}  // namespace lumbra
