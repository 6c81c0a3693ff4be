#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Agent/AgentPeer.h"
#include "Agent/AgentRequest.h"
#include "Remote/E2ESession.h"
#include "Remote/PairedPhone.h"
#include "Remote/RemoteFrame.h"
#include "Remote/X25519Key.h"

namespace lumbra {

// The agent's end of one phone connection through the relay. Its first text is the
// phone's clear handshake; every later one is a sealed frame. Until the phone is
// admitted each frame goes to `authorize`, whose answer is sent back; after the welcome
// the phone's requests go to `onRequest` and the chat host's events come back sealed.
// A peer that asked the relay to close its connection is dead: it handles nothing more.
// Runs on the main loop; owned by the relay link.
class RemotePeer final : public AgentPeer {
public:
    // Sends a text to the phone, false when the relay can't carry it (nothing went); asks
    // the relay to close the connection.
    using Write = std::function<bool(std::string)>;
    using Close = std::function<void()>;

    RemotePeer(std::string conn, X25519Key macKey, std::string macName, Write write, Close close);

    // The relay's id of the connection.
    const std::string& conn() const { return conn_; }
    const std::string& macName() const { return macName_; }
    // The phone admitted on this connection; empty before the welcome.
    std::optional<PairedPhone> phone;
    // Admission: the answer to a frame of a phone not yet admitted. Without it every
    // frame is refused as "Not ready.".
    std::function<RemoteFrame(const RemoteFrame&)> authorize;
    // Told right after the welcome went out and the peer counts as admitted.
    std::function<void()> onAdmitted;
    // Where an admitted phone's requests go.
    std::function<void(const AgentRequest&)> onRequest;

    // One text of the phone, in arrival order, read where it stands: its bytes are
    // overwritten. One longer than the relay carries for a phone can't be read.
    void receive(std::span<char> text);
    void receive(std::string text) { receive(std::span<char>(text)); }
    // Seals and writes one frame; dropped before the handshake or when it can't be
    // sealed. One the relay can't carry closes the connection: the phone would miss it
    // unknowingly, and catches up once it says hello again.
    void send(const RemoteFrame& frame);
    // An event of the chat host: sent only once the phone is admitted, dropped before.
    void send(const AgentEvent& event) override;

    bool isAdmitted() const { return admitted_; }
    bool isDead() const { return dead_; }

private:
    std::string conn_;
    X25519Key macKey_;
    std::string macName_;
    Write write_;
    Close close_;
    std::optional<E2ESession> session_;
    bool admitted_ = false;
    bool dead_ = false;

    void closeConnection();
};

}  // namespace lumbra
