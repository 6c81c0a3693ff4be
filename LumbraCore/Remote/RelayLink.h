#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sigc++/connection.h>

#include "Remote/RelaySocket.h"
#include "Remote/RemoteFrame.h"
#include "Remote/RemotePeer.h"
#include "Remote/RemoteState.h"
#include "Support/JSONValue.h"

namespace lumbra {

// The agent's end of Remote Control: one web socket to the relay's endpoint for
// computers ("/v1/daemon"), registered under the relay id and secret with the access
// list that tells the relay which phones may connect. Each phone connection the relay
// opens becomes a RemotePeer, whose traffic travels as "data" messages. After a failure
// it connects again after min(2 s × failures, 30 s) while it runs.
//
// Owned by the chat host through a shared pointer; everything it hands out (socket
// handlers, the retry timer, its peers' closures) holds it weakly. Main loop only.
class RelayLink : public std::enable_shared_from_this<RelayLink> {
public:
    using Save = std::function<void(const RemoteState&)>;

    // The test setting that replaces the 2-second unit of the retry delay (1 to 2000 ms).
    static constexpr const char* retryUnitVariable = "LUMBRA_RELAY_RETRY_MS";
    // The longest message the relay may send: a "data" message around the longest text of
    // a phone, written as a JSON string, where a character may take six bytes ("\u0001").
    // Past it the connection ends for every phone, so a phone's own bound is applied to
    // its text alone (RemotePeer).
    static constexpr std::size_t maxMessageBytes = 6 * RelaySocket::maxMessageBytes + (std::size_t{64} << 10);
    // The relay takes from a computer what it takes from a phone: a message of this many
    // bytes or more ends the link for every phone, so none is sent.
    static constexpr std::size_t maxSentBytes = RelaySocket::maxMessageBytes;
    static constexpr std::chrono::milliseconds defaultRetryUnit{2000};

    static std::shared_ptr<RelayLink> make(RemoteState state, std::string macName, Save save);
    ~RelayLink();
    RelayLink(const RelayLink&) = delete;
    RelayLink& operator=(const RelayLink&) = delete;

    // The stored Remote Control state; the chat host changes it and then calls save.
    RemoteState state;
    // Told when a phone has been admitted, when a phone's connection is gone, and when
    // anything the Remote Control status shows may have changed.
    std::function<void(RemotePeer&)> onPeer;
    std::function<void(RemotePeer&)> onPeerGone;
    std::function<void()> onChange;
    // The unit of the retry delay; 2 s unless the test setting names another.
    std::chrono::milliseconds retryUnit;
    // Bounds what waits for the relay; a relay past them counts as gone. Taken by each
    // new connection.
    QueueLimits queueLimits;

    const std::string& macName() const { return macName_; }
    bool isLinked() const { return linked_; }
    // Why the computer is not registered, for the status.
    const std::optional<std::string>& problem() const { return problem_; }
    bool isRunning() const { return running_; }
    bool isConnected() const { return static_cast<bool>(socket_); }
    // Failures since the last registration.
    int attempts() const { return attempts_; }
    std::size_t peerCount() const { return peers_.size(); }
    // The memory what waits to go to the relay holds.
    std::size_t queuedBytes() const { return socket_ ? socket_->queuedBytes() : 0; }

    // Persists `state` through the save action.
    void save() const;
    // Runs the link unless it runs already.
    void start();
    // Opens a connection and registers, while the link runs.
    void connect();
    // Sends the relay the current access list, when connected.
    void pushAccess();
    // Closes the connection with 1001; every phone connection ends.
    void stop();
    // One text message of the relay.
    void receive(std::string_view text);
    // One text message of the relay as the socket hands it over: a phone's text in a
    // "data" message is read where it stands, and the message goes before the phone's
    // text is handled.
    void receive(RelaySocket::Text message);
    // The connection failed: every phone connection ends, and a retry is scheduled
    // while the link runs.
    void linkFailed(const std::string& description);
    // The answer to the frame of a phone not admitted yet.
    RemoteFrame authorize(const RemoteFrame& frame, RemotePeer& peer);

    // The wait before connecting again after the `attempts`-th failure in a row.
    static std::chrono::milliseconds retryDelay(int attempts, std::chrono::milliseconds unit = defaultRetryUnit);

private:
    RelayLink(RemoteState state, std::string macName, Save save);

    std::string macName_;
    Save save_;
    std::unique_ptr<RelaySocket> socket_;
    std::map<std::string, std::shared_ptr<RemotePeer>> peers_;
    std::optional<std::string> problem_;
    bool linked_ = false;
    bool running_ = false;
    int attempts_ = 0;
    sigc::connection retry_;

    void sendMessage(const JSONValue& message);
    // Sends a phone's text in a "data" message; false when that is too long for the relay.
    bool sendData(const std::string& conn, std::string text);
    void openPeer(const std::string& conn);
    void toPeer(const std::string& conn, std::span<char> text);
    void peerGone(const std::string& conn);
    void endAllPeers();
    JSONValue accessList() const;
};

}  // namespace lumbra
