#pragma once

#include <string>
#include <string_view>

#include <gtkmm/box.h>
#include <sigc++/connection.h>

namespace lumbra {

class AgentClient;
class ChatOutbox;

// The chat's messages that have not left yet, one notice each at the foot of the
// transcript, so a message never leaves the composer for nowhere: those sent while the
// agent can't be reached, then those in the app's outbox (a design waiting for its
// canvas folder's listing, and the messages sent after it). Each goes as it leaves. Above
// them, for as long as the app runs, the designs that left without their listing.
class WaitingMessages : public Gtk::Box {
public:
    WaitingMessages(AgentClient& client, ChatOutbox& outbox, std::string chatID);
    ~WaitingMessages() override;

    enum class Wait {
        agent,   // for a connection to the agent
        canvas,  // for the canvas folder's listing, which gives the design its revision
        turn,    // for a message sent before it
        unlisted,  // none more: it left without the listing, naming no revision
        unmade     // none more: its canvas couldn't be made, so it wasn't sent
    };
    // The notice for one waiting message: its first line, at most 120 characters.
    static std::string notice(std::string_view text, Wait wait);

private:
    AgentClient& client_;
    ChatOutbox& outbox_;
    std::string chatID_;
    sigc::connection queue_;
    sigc::connection outboxChanged_;

    void refresh();
};

}  // namespace lumbra
