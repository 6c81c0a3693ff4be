#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <glibmm/refptr.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include "Icons/Iconoir.h"
#include "ChatScreen/TranscriptItem.h"
#include "Chat/ClaudePermissionDecision.h"
#include "Chat/ChatPermission.h"

namespace lumbra {

class ChatMirror;

// The transcript row of a permission request: while pending, a card with what is
// asked and the buttons that answer it (a plan to approve, questions to answer, or a
// tool to allow or deny with a reason); once answered, a one-line record of the
// decision, or nothing for an allowed tool. A card answers once: its controls are
// disabled after the first answer leaves, until the agent's decision reaches the log,
// and while an answer from elsewhere (the plan's tab) waits to leave.
class PermissionCard : public Gtk::Box {
public:
    enum class Kind { tool, plan, questions };
    static Kind kind(const ClaudePermissionRequest& request);
    // "Bash Run the tests?": the tool, its description when it has one, a question mark.
    static std::string title(const ClaudePermissionRequest& request);
    // The command, the edit as a diff, the content, the address or the file the tool is
    // asked for, in that order of preference; absent when the input has none of them.
    static std::optional<std::string> inputSummary(const JSONValue& input);
    // The text a denial sends: the trimmed reason, or a plain no when it is blank.
    static std::string denyMessage(std::string_view reason);

    struct Decided {
        bool allowed = false;
        std::string text;
        friend bool operator==(const Decided&, const Decided&) = default;
    };
    // The record of an answered request; absent while it is pending and for an allowed
    // tool request, which leaves no row.
    static std::optional<Decided> decidedLine(const ChatPermission& permission);

    explicit PermissionCard(ChatMirror& mirror);
    void show(const Glib::RefPtr<TranscriptItem>& item);

    // Allows the request with its own input; a plan's approval goes with the plan as its
    // tab shows it, if one does (the mirror adds it).
    void allow();
    // Denies it with the reason typed so far.
    void deny();

    // Whether the card waits for an answer: pending, and none has left yet.
    bool isWaiting() const;
    // The action, on an ancestor, that takes the keyboard focus on from an answered card.
    static constexpr const char* answeredAction = "chat.answered";
    // Called as `answered` (a card or a part of one) takes its answer: the focus, if it
    // is inside it, moves on through `answeredAction`, or leaves the card when no
    // ancestor offers that action. A focused control that is disabled or goes away
    // never hears that it lost the focus.
    static void passFocusOn(Gtk::Widget& answered);

private:
    ChatMirror& mirror_;
    Glib::RefPtr<TranscriptItem> item_;
    Gtk::Box* actions_ = nullptr;
    Gtk::Entry* reasonField_ = nullptr;

    const ClaudePermissionRequest* request() const;
    void clear();
    void showCard(Kind kind, const ClaudePermissionRequest& request);
    void showDecided(const Decided& decided);
    Gtk::Widget* makeHeader(Iconoir icon, const std::string& text);
    void fillActions(const char* allowTitle, const char* denyTitle);
    // Pending, not answered here, and no answer to it from elsewhere (the plan's tab)
    // waiting to leave; the action row is live only then.
    bool isAnswerable() const;
    void showAnswerable();
    void answer(const ClaudePermissionDecision& decision);
};

}  // namespace lumbra
