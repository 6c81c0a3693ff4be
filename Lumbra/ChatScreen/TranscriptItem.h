#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

#include "Chat/ChatItem.h"
#include "ChatScreen/AssistantText.h"
#include "ChatScreen/UserBubble.h"

namespace lumbra {

// One row of the transcript's list model: the chat item at its place in the log, and
// what the person has done in its row (an opened result, a reason being typed, chosen
// answers). Row widgets are handed from item to item as the person scrolls, so this
// state lives here, as long as the item keeps its id, and not in a widget.
//
// The item is not copied: the row reads it where the log keeps it, and the model points
// every row at its item's new place whenever the log changes.
//
// A long message of the person has a row for each of its pieces (UserBubble::pieces),
// all of the item's id, so the list lays out only the pieces near the view; so has a
// long answer for each of its parts (AssistantText::parts).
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

    // One piece of a long message: its text, and the whole message it is part of; or
    // one part of a long answer, and all its parts.
    struct Piece {
        std::shared_ptr<const UserBubble::Parts> message;
        std::shared_ptr<const std::vector<AssistantText::Part>> answer;
        std::string_view text;  // in `message->text`, or the part's Markdown
        std::size_t index = 0;
        std::size_t count = 1;
    };

    // A row of `item`, which must stay where it is until the next `update`.
    static Glib::RefPtr<TranscriptItem> create(const ChatItem& item);
    // The rows of `item`: one, or one for each piece of a long message or part of a
    // long answer.
    static std::vector<Glib::RefPtr<TranscriptItem>> rows(const ChatItem& item);

    const ChatItem& item() const { return *item_; }
    const std::string& id() const { return id_; }
    const std::optional<Piece>& piece() const { return piece_; }
    // The rows its item has: this one's and those of its other pieces.
    std::size_t rowCount() const { return piece_ ? piece_->count : 1; }
    // Points the row at its item's place in the current log, and tells the row showing
    // it when the item changed there.
    void update(const ChatItem& item);

    RowState state;
    sigc::signal<void()> signalChanged;

protected:
    TranscriptItem(const ChatItem& item, std::optional<Piece> piece);

private:
    // What can change in an item while it keeps its id: a tool's state and result, a
    // permission's state; a text is compared by its length.
    struct Look {
        std::size_t kind = 0;
        int state = 0;
        bool flag = false;
        std::size_t length = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look lookOf(const ChatItem& item);

    const ChatItem* item_;
    std::string id_;
    std::optional<Piece> piece_;
    Look look_;
};

}  // namespace lumbra
