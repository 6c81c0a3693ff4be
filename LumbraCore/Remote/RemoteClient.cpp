/*
 * Connects a phone to a Mac through the relay, by pairing or with a stored token, and then carries
 * sealed requests and events. Both ways in run through connect, which opens a socket and keeps an
 * attempt in attempt_: the handshake text goes out, its reply yields a session, the first frame
 * goes out sealed, and the answer settles the attempt. From then on attempt_ is empty and
 * admitted_ is true, and incoming texts are read as events. Requests made before admission wait in
 * queued_.
 */
#include "Remote/RemoteClient.h"

#include <glibmm/main.h>

#include "Remote/RelayAccess.h"
#include "Remote/RelayAddress.h"

namespace lumbra {

namespace {

RemoteClient::Failure refused(std::string_view text) { return {RemoteClient::Failure::Kind::refused, std::string(text)}; }
RemoteClient::Failure closed(std::string_view text) { return {RemoteClient::Failure::Kind::closed, std::string(text)}; }

}  // namespace

// A badAddress failure is made with an empty text, so its wording comes from here.
std::string RemoteClient::Failure::description() const {
    return kind == Kind::badAddress ? std::string(RelayAddress::notARelay) : text;
}

std::string RemoteClient::describe(const Error& error) {
    if (const auto* failure = std::get_if<Failure>(&error)) return failure->description();
    if (const auto* e2e = std::get_if<E2ESession::Failure>(&error)) return E2ESession::Error(*e2e).what();
    return std::get<std::string>(error);
}

// connect takes weak_from_this for the socket's handlers, which needs a client owned by a shared
// pointer.
std::shared_ptr<RemoteClient> RemoteClient::make() { return std::shared_ptr<RemoteClient>(new RemoteClient()); }

RemoteClient::~RemoteClient() = default;

std::optional<std::string> RemoteClient::relayConnectURL(std::string_view relayURL, std::string_view relayID) {
    return RelayAddress::endpoint(relayURL, "/v1/connect/" + std::string(relayID));
}

// The offer's secret serves twice: it yields the relay's access code and goes inside the sealed
// Pair frame.
void RemoteClient::pair(const PairingOffer& offer, const std::string& name, std::function<void(Paired)> done) {
    connect(offer.relayURL, offer.relayID, offer.macKey, offer.secret, RemoteFrame{RemoteFrame::Pair{offer.secret, name}},
            [offer, done = std::move(done)](Answer answer) {
                if (auto* error = std::get_if<Error>(&answer)) return done(std::move(*error));
                const auto* welcome = std::get<RemoteFrame>(answer).as<RemoteFrame::Welcome>();
                if (!welcome || !welcome->token) return done(Error{refused(didNotPair)});
                // The key kept is the offer's, the one the handshake was made against.
                done(PairedMac{welcome->mac, offer.macKey, offer.relayURL, offer.relayID, *welcome->token});
            });
}

void RemoteClient::hello(const PairedMac& mac, std::function<void(std::optional<Error>)> done) {
    connect(mac.relayURL, mac.relayID, mac.macKey, mac.token, RemoteFrame{RemoteFrame::Hello{mac.token}},
            [done = std::move(done)](Answer answer) {
                if (auto* error = std::get_if<Error>(&answer)) return done(std::move(*error));
                // A refusal has already become an Error in answered, so a frame here means
                // admission.
                done(std::nullopt);
            });
}

// The queue outlives a failed attempt or a closed connection; what it holds goes out at the next
// admission.
void RemoteClient::send(const AgentRequest& request) {
    if (admitted_)
        sendFrame(RemoteFrame{RemoteFrame::Request{request}});
    else
        queued_.push_back(request);
}

// A pending attempt hears of the close through its done; an admitted connection ends without
// onClose.
void RemoteClient::close() {
    if (attempt_) return fail(closed(std::string(relayUnreachable) + "The connection was closed."));
    dropConnection();
}

void RemoteClient::connect(const std::string& relayURL, const std::string& relayID, const std::string& macKey,
                           const std::string& secret, RemoteFrame first, std::function<void(Answer)> done) {
    // A new attempt starts afresh: the old connection and any attempt on it end here, and
    // requests made meanwhile wait for this attempt's session.
    if (attempt_) fail(closed(std::string(macUnreachable) + "A newer connection attempt replaced this one."));
    dropConnection();
    session_.reset();
    auto url = relayConnectURL(relayURL, relayID);
    if (!url) return finishLater(std::move(done), Error{Failure{Failure::Kind::badAddress, {}}});
    std::optional<E2ESession::Handshake> handshake;
    try {
        handshake = E2ESession::Handshake::make(macKey, X25519Key::generate());
    } catch (const E2ESession::Error& error) {
        return finishLater(std::move(done), Error{error.failure});
    }
    attempt_ = Attempt{Attempt::Stage::handshake, std::move(first), std::move(*handshake), std::nullopt, std::move(done)};
    // The client owns the socket and the socket its handlers, so a strong pointer in them would
    // keep the client alive.
    std::weak_ptr<RemoteClient> weak = weak_from_this();
    socket_ = std::make_unique<RelaySocket>(
        *url, RelayAccess::code(secret),
        RelaySocket::Handlers{
            .onOpen = nullptr,
            .onText = [weak](RelaySocket::Text text) {
                if (auto client = weak.lock()) client->received(text.view());
            },
            .onBinary = [weak] {
                if (auto client = weak.lock()) client->receivedBinary();
            },
            .onEnd = [weak](const RelaySocket::End& end) {
                if (auto client = weak.lock()) client->ended(end);
            },
        });
    // The socket isn't open yet; the text waits in its queue and goes out first on opening.
    socket_->send(attempt_->handshake.hello());
}

// `self` keeps the client alive should a callback let go of its last owner.
void RemoteClient::received(std::string_view text) {
    auto self = shared_from_this();
    if (!attempt_) return admittedReceive(text);
    if (attempt_->stage == Attempt::Stage::answer) return answered(text);
    try {
        attempt_->session = attempt_->handshake.finish(text);
    } catch (const E2ESession::Error& error) {
        return fail(error.failure);
    }
    auto sealed = attempt_->first.seal(*attempt_->session);
    if (!sealed) return fail(std::string("The first frame couldn't be sealed."));
    attempt_->stage = Attempt::Stage::answer;
    socket_->send(std::move(*sealed));
}

void RemoteClient::answered(std::string_view text) {
    auto frame = RemoteFrame::open(std::string(text), *attempt_->session);
    if (!frame) return fail(closed(noAnswer));
    // Taken over after the first frame was sealed and the answer opened, so later frames go on
    // from there.
    session_ = attempt_->session;
    if (const auto* refusal = frame->as<RemoteFrame::Refused>()) return fail(refused(refusal->reason));
    auto done = std::move(attempt_->done);
    attempt_.reset();
    admitted_ = true;
    // Runs before done, so order holds: with A and B queued and C sent from done, the Mac gets A,
    // B, C.
    while (!queued_.empty() && admitted_) {
        AgentRequest request = std::move(queued_.front());
        queued_.pop_front();
        sendFrame(RemoteFrame{RemoteFrame::Request{std::move(request)}});
    }
    done(std::move(*frame));
}

void RemoteClient::admittedReceive(std::string_view text) {
    if (!session_) return;
    bool opened = false;
    auto frame = RemoteFrame::open(std::string(text), *session_, &opened);
    if (!frame) {
        // A text that doesn't open is skipped. One that opens but holds no frame has
        // moved the other side's counter past ours: nothing after it could be read.
        if (!opened) return;
        // Dropped before onClose runs, so a connection started from that callback isn't the one
        // torn down.
        dropConnection();
        if (onClose) onClose("The Mac sent a message that couldn't be read.");
        return;
    }
    if (const auto* event = frame->as<RemoteFrame::Event>(); event && onEvent) onEvent(event->event);
}

void RemoteClient::receivedBinary() {
    auto self = shared_from_this();
    if (!attempt_) return;
    fail(closed(attempt_->stage == Attempt::Stage::handshake ? oddAnswer : noAnswer));
}

// An unopened socket is judged by HTTP status, an opened one by close code. Code 1000 during an
// attempt, for example, gives macUnreachable followed by "The relay closed the connection (code
// 1000)."
void RemoteClient::ended(const RelaySocket::End& end) {
    auto self = shared_from_this();
    socket_.reset();
    if (!attempt_) {
        if (!admitted_) return;
        admitted_ = false;
        if (onClose) onClose(end.description);
        return;
    }
    if (!end.opened) {
        if (end.httpStatus == 503 || end.httpStatus == 404) return fail(closed(macOffline));
        if (end.httpStatus == 401)
            return fail(refused(attempt_->first.as<RemoteFrame::Pair>() ? RemoteFrame::offerSpent : notPairedAnyMore));
        return fail(closed(std::string(relayUnreachable) + end.description));
    }
    if (end.closeCode == 4503 || end.closeCode == 1011) return fail(closed(macGone));
    fail(closed(std::string(macUnreachable) + end.description));
}

// Needs a pending attempt. done is moved out before the reset that would destroy it.
void RemoteClient::fail(Error error) {
    dropConnection();
    auto done = std::move(attempt_->done);
    attempt_.reset();
    finishLater(std::move(done), Answer{std::move(error)});
}

// A failure thus never reaches done inside the call that caused it. The closure holds no client,
// so done runs even if the client is gone.
void RemoteClient::finishLater(std::function<void(Answer)> done, Answer answer) {
    Glib::signal_idle().connect_once([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void RemoteClient::sendFrame(const RemoteFrame& frame) {
    if (!socket_ || !session_) return;
    if (auto sealed = frame.seal(*session_)) socket_->send(std::move(*sealed));
}

// Closing silences the socket's handlers, so ended doesn't run for it and callers report the end
// themselves. session_ and attempt_ stay as they are.
void RemoteClient::dropConnection() {
    if (socket_) socket_->close(1001);
    socket_.reset();
    admitted_ = false;
}

}  // namespace lumbra
