#pragma once

#include <giomm/socketconnection.h>

#include "Agent/AgentPeer.h"
#include "Agent/AgentRequest.h"
#include "Agent/LineChannel.h"

namespace lumbra {

// A local client of the chat host: one accepted connection on the agent socket, which
// reads requests and writes events. Owned by the host from acceptance until it closes.
class ChannelPeer final : public AgentPeer {
public:
    using Channel = LineChannel<AgentRequest, AgentEvent>;

    explicit ChannelPeer(Glib::RefPtr<Gio::SocketConnection> connection, Channel::Limits limits = {})
        : channel_(std::move(connection), limits) {}

    void send(const AgentEvent& event) override { channel_.send(event); }
    bool sendLine(std::string_view line) override {
        channel_.sendLine(line);
        return true;
    }
    Channel& channel() { return channel_; }

    // Set once the client has asked for a browser call: an MCP server, which never
    // carries out browser commands itself (the app never asks for one).
    bool callsBrowser = false;

private:
    Channel channel_;
};

}  // namespace lumbra
