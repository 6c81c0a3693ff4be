#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Agent/AgentEvent.h"
#include "Agent/AgentRequest.h"
#include "Remote/E2ESession.h"
#include "Remote/PairedMac.h"
#include "Remote/PairingOffer.h"
#include "Remote/RelaySocket.h"
#include "Remote/RemoteFrame.h"

namespace lumbra {

// The phone's end of Remote Control: pairs with a computer from a pairing offer or
// comes back with the token of an earlier pairing, through the relay's phone endpoint
// ("/v1/connect/" + relay id, with the bearer access code of the secret it presents);
// runs the end-to-end handshake as its initiator; then sends agent requests and hands
// on the agent's events. It never reconnects by itself. Main loop only.
class RemoteClient : public std::enable_shared_from_this<RemoteClient> {
public:
    // The client's own failures, with the texts shown to the person.
    struct Failure {
        enum class Kind { refused, closed, badAddress };
        Kind kind;
        std::string text;  // empty for badAddress

        std::string description() const;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // What an attempt fails with: the client's failure, the end-to-end session's, or a
    // platform error in its own words.
    using Error = std::variant<Failure, E2ESession::Failure, std::string>;
    static std::string describe(const Error& error);

    static constexpr std::string_view macOffline = "Your Mac is offline, or Remote Control is off on it.";
    static constexpr std::string_view notPairedAnyMore = "This iPhone isn't paired with that Mac any more. Pair again.";
    static constexpr std::string_view relayUnreachable = "Couldn't reach the relay: ";
    static constexpr std::string_view macGone = "Your Mac is offline.";
    static constexpr std::string_view macUnreachable = "Couldn't reach your Mac: ";
    static constexpr std::string_view oddAnswer = "The Mac answered oddly.";
    static constexpr std::string_view noAnswer = "The Mac didn't answer.";
    static constexpr std::string_view didNotPair = "The Mac didn't pair.";

    using Paired = std::variant<PairedMac, Error>;

    static std::shared_ptr<RemoteClient> make();
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    // Every agent event that arrives once admitted.
    std::function<void(const AgentEvent&)> onEvent;
    // Once, when an admitted connection ends other than by close(), with why.
    std::function<void(const std::string&)> onClose;

    bool isAdmitted() const { return admitted_; }

    // Pairs under `name` with the computer of `offer`; on success the connection stays
    // open and admitted. `done` runs on a later turn of the loop, never inside the call.
    void pair(const PairingOffer& offer, const std::string& name, std::function<void(Paired)> done);
    // Connects as an already paired phone; `done` gets nothing on success, when the
    // connection stays open and admitted.
    void hello(const PairedMac& mac, std::function<void(std::optional<Error>)> done);
    // Sends at once when admitted; otherwise queued, to go out in order after the next
    // admission.
    void send(const AgentRequest& request);
    // Closes the connection with 1001; onClose is not told, queued requests stay.
    void close();

    // The phone endpoint for `relayID` at the relay address, or nothing.
    static std::optional<std::string> relayConnectURL(std::string_view relayURL, std::string_view relayID);

private:
    using Answer = std::variant<RemoteFrame, Error>;
    struct Attempt {
        enum class Stage { handshake, answer };
        Stage stage = Stage::handshake;
        RemoteFrame first;
        E2ESession::Handshake handshake;
        std::optional<E2ESession> session;
        std::function<void(Answer)> done;
    };

    RemoteClient() = default;

    std::unique_ptr<RelaySocket> socket_;
    std::optional<Attempt> attempt_;
    std::optional<E2ESession> session_;
    std::deque<AgentRequest> queued_;
    bool admitted_ = false;

    void connect(const std::string& relayURL, const std::string& relayID, const std::string& macKey,
                 const std::string& secret, RemoteFrame first, std::function<void(Answer)> done);
    void received(std::string_view text);
    void receivedBinary();
    void ended(const RelaySocket::End& end);
    void answered(std::string_view text);
    void admittedReceive(std::string_view text);
    // Ends the attempt in flight with `error`, its socket closed; its caller learns of
    // it on a later turn of the loop.
    void fail(Error error);
    void finishLater(std::function<void(Answer)> done, Answer answer);
    void sendFrame(const RemoteFrame& frame);
    void dropConnection();
};

}  // namespace lumbra
