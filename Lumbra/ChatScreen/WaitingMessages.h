#pragma once

#include <string>
#include <string_view>

#include <gtkmm/box.h>
#include <sigc++/connection.h>

namespace lumbra {

class AgentClient;

// The chat's messages that wait for the agent (sent while it can't be reached), one
// notice each at the foot of the transcript, so a message never leaves the composer
// for nowhere. Each goes once the connection takes it.
class WaitingMessages : public Gtk::Box {
public:
    WaitingMessages(AgentClient& client, std::string chatID);
    ~WaitingMessages() override;

    // The notice for one waiting message: its first line, at most 120 characters.
    static std::string notice(std::string_view text);

private:
    AgentClient& client_;
    std::string chatID_;
    sigc::connection queue_;

    void refresh();
};

}  // namespace lumbra
