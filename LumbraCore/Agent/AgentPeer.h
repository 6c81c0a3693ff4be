#pragma once

#include <string_view>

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
    // Delivers an event already encoded as its socket line (encodeLine), when this client
    // reads socket lines: an event for several clients is then encoded once for all of
    // them. False, and nothing sent, for a client that needs the event itself.
    virtual bool sendLine(std::string_view line) {
        (void)line;
        return false;
    }
};

}  // namespace lumbra
