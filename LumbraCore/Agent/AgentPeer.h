#pragma once

#include <string>

#include "Agent/AgentEvent.h"

namespace lumbra {

// A client of the chat host: the app or an MCP server on the agent socket, or later a
// paired phone. The host knows a peer by the identity of its object, never by a value.
class AgentPeer {
public:
    virtual ~AgentPeer() = default;
    // Delivers one event to this client; never reports failure (a broken connection
    // shows itself by closing).
    virtual void send(const AgentEvent& event) = 0;
    // The same event for several clients, with its socket line (encodeLine of the event)
    // made once for all of them; a peer that carries events otherwise sends the event.
    virtual void sendEncoded(const AgentEvent& event, const std::string& line) {
        (void)line;
        send(event);
    }
};

}  // namespace lumbra
