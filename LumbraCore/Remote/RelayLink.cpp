#include "Remote/RelayLink.h"

#include <algorithm>

#include <glibmm/main.h>

#include "Remote/RelayAddress.h"
#include "Support/OnDemandJSON.h"
#include "Support/Settings.h"
#include "Support/SystemLog.h"

namespace lumbra {

namespace {

const std::string* member(const JSONValue& message, std::string_view key) { return message[key].stringIf(); }

static_assert(RelaySocket::Text::padding >= simdjson::SIMDJSON_PADDING);

// Where a phone's text stands in the relay's message.
struct PhoneText {
    std::string conn;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// A "data" message of nothing but its three members, its text without escapes (as a sealed
// text is), whose text is then taken where it stands, never gathered into a value of its
// own. `isObject` turns false for a message that is JSON but no object, which is ignored
// unread. Anything else is left to the generic reading.
std::optional<PhoneText> phoneText(std::string_view message, bool& isObject) {
    using namespace onDemand;
    static constexpr std::array<std::string_view, 3> keys{"type", "conn", "text"};
    Line json;
    Value root;
    simdjson::ondemand::json_type kind;
    if (!json.openInPlace(message, kind, root)) return std::nullopt;
    isObject = kind == simdjson::ondemand::json_type::object;
    std::optional<std::string_view> type, conn;
    std::string_view text;
    bool hasText = false;
    if (!isObject ||
        !readObject(root, 1, keys, OtherKeys::refuse, isObject,
                    [&](std::size_t key, Value& value) {
                        if (key == 0) return readString(value, 2, type);
                        if (key == 1) return readString(value, 2, conn);
                        return hasText = readPlainString(value, text);
                    }) ||
        !json.atEnd() || type != "data" || !conn || !hasText)
        return std::nullopt;
    return PhoneText{std::string(*conn), static_cast<std::size_t>(text.data() - message.data()), text.size()};
}

}  // namespace

std::shared_ptr<RelayLink> RelayLink::make(RemoteState state, std::string macName, Save save) {
    return std::shared_ptr<RelayLink>(new RelayLink(std::move(state), std::move(macName), std::move(save)));
}

RelayLink::RelayLink(RemoteState state, std::string macName, Save save)
    : state(std::move(state)), retryUnit(shorterWaitSetting(retryUnitVariable, defaultRetryUnit)), macName_(std::move(macName)), save_(std::move(save)) {}

RelayLink::~RelayLink() {
    retry_.disconnect();
    // The socket goes first, so none of its handlers finds the link half gone.
    socket_.reset();
}

std::chrono::milliseconds RelayLink::retryDelay(int attempts, std::chrono::milliseconds unit) {
    return unit * std::clamp(attempts, 1, 15);
}

void RelayLink::save() const {
    if (save_) save_(state);
}

void RelayLink::start() {
    if (running_) return;
    running_ = true;
    connect();
}

void RelayLink::connect() {
    if (!running_) return;
    auto endpoint = RelayAddress::endpoint(state.relayURL, "/v1/daemon");
    if (!endpoint) {
        // No retry: the address stays wrong until the person changes it.
        problem_ = std::string(RelayAddress::notARelay);
        if (onChange) onChange();
        return;
    }
    std::weak_ptr<RelayLink> weak = weak_from_this();
    socket_ = std::make_unique<RelaySocket>(
        *endpoint, std::nullopt,
        RelaySocket::Handlers{
            .onOpen = nullptr,
            .onText = [weak](RelaySocket::Text text) {
                if (auto link = weak.lock()) link->receive(std::move(text));
            },
            .onBinary = nullptr,
            .onEnd = [weak](const RelaySocket::End& end) {
                if (auto link = weak.lock()) link->linkFailed(end.description);
            },
        },
        queueLimits, maxMessageBytes);
    sendMessage(JSONValue::object({{"type", "register"},
                                   {"protocol", 1},
                                   {"id", state.relayID},
                                   {"secret", state.relaySecret},
                                   {"name", macName_},
                                   {"version", "0.1.0"},
                                   {"localIps", JSONValue::Array{}},
                                   {"access", accessList()}}));
}

void RelayLink::pushAccess() {
    if (socket_) sendMessage(JSONValue::object({{"type", "update"}, {"access", accessList()}}));
}

void RelayLink::stop() {
    running_ = false;
    if (socket_) socket_->close(1001);
    socket_.reset();
    endAllPeers();
    linked_ = false;
    if (onChange) onChange();
}

void RelayLink::receive(std::string_view text) {
    // Read within the bounds of a request on the agent socket: a message past them is
    // ignored like one that isn't JSON, before it costs more than its own bytes.
    auto message = JSONValue::parse(text, AgentRequest::valueLimit);
    if (!message || !message->object()) return;
    const std::string* type = member(*message, "type");
    if (!type) return;
    if (*type == "registered") {
        linked_ = true;
        problem_.reset();
        attempts_ = 0;
        if (onChange) onChange();
    } else if (*type == "error") {
        const std::string* reason = member(*message, "message");
        if (!reason) reason = member(*message, "code");
        problem_ = "The relay refused this computer: " + (reason ? *reason : std::string("unknown"));
        if (onChange) onChange();
    } else if (*type == "open") {
        if (const std::string* conn = member(*message, "conn")) openPeer(*conn);
    } else if (*type == "data") {
        const std::string* conn = member(*message, "conn");
        auto& members = *message->mutableObject();
        auto textMember = members.find("text");
        std::string* data = textMember == members.end() ? nullptr : textMember->second.mutableString();
        if (!conn || !data) return;
        toPeer(*conn, *data);
    } else if (*type == "close") {
        if (const std::string* conn = member(*message, "conn")) peerGone(*conn);
    }
}

void RelayLink::receive(RelaySocket::Text message) {
    bool isObject = true;
    auto data = phoneText(message.view(), isObject);
    if (!isObject) return;
    if (!data) {
        receive(message.view());
        return;
    }
    // The peer opens the text where it stands in the message: no copy of it is made.
    toPeer(data->conn, message.bytes().subspan(data->offset, data->size));
}

void RelayLink::toPeer(const std::string& conn, std::span<char> text) {
    auto found = peers_.find(conn);
    if (found == peers_.end()) return;
    // The peer stays alive while it handles the text, whatever its requests do.
    std::shared_ptr<RemotePeer> peer = found->second;
    peer->receive(text);
}

void RelayLink::linkFailed(const std::string& description) {
    socket_.reset();
    endAllPeers();
    // A refusal, a wrong address or the first failure since the last registration stays
    // visible through the retries that follow.
    if (linked_ || !problem_) problem_ = "Can't reach the relay: " + description;
    linked_ = false;
    if (onChange) onChange();
    if (!running_) return;
    ++attempts_;
    std::weak_ptr<RelayLink> weak = weak_from_this();
    retry_ = Glib::signal_timeout().connect(
        [weak] {
            auto link = weak.lock();
            if (link && link->running_ && !link->socket_) link->connect();
            return false;
        },
        static_cast<unsigned>(retryDelay(attempts_, retryUnit).count()));
}

RemoteFrame RelayLink::authorize(const RemoteFrame& frame, RemotePeer& peer) {
    auto refused = [](std::string_view reason) { return RemoteFrame{RemoteFrame::Refused{std::string(reason)}}; };
    if (const auto* hello = frame.as<RemoteFrame::Hello>()) {
        auto phone = state.phoneForToken(hello->token);
        if (!phone) return refused(RemoteFrame::notPaired);
        peer.phone = std::move(*phone);
        return RemoteFrame{RemoteFrame::Welcome{macName_, std::nullopt}};
    }
    if (const auto* pair = frame.as<RemoteFrame::Pair>()) {
        auto pairing = state.pair(pair->secret, pair->name, Date::now());
        if (!pairing) return refused(RemoteFrame::offerSpent);
        save();
        pushAccess();
        peer.phone = pairing->phone;
        if (onChange) onChange();
        return RemoteFrame{RemoteFrame::Welcome{macName_, std::move(pairing->token)}};
    }
    return refused(RemoteFrame::helloFirst);
}

void RelayLink::sendMessage(const JSONValue& message) {
    if (socket_) socket_->send(message.line());
}

bool RelayLink::sendData(const std::string& conn, std::string text) {
    std::string line = JSONValue::object({{"type", "data"}, {"conn", conn}, {"text", std::move(text)}}).line();
    if (line.size() >= maxSentBytes) {
        SystemLog::write("Lumbra agent: closed a phone's connection: a message for it of " + std::to_string(line.size()) +
                         " bytes is longer than the relay takes");
        return false;
    }
    if (socket_) socket_->send(std::move(line));
    return true;
}

void RelayLink::openPeer(const std::string& conn) {
    auto raw = Base64::decode(state.privateKey);
    auto key = raw ? X25519Key::fromRaw(*raw) : std::nullopt;
    if (raw) std::fill(raw->begin(), raw->end(), 0);
    // Without a usable key no phone can be answered; the link itself stays registered.
    if (!key) return;
    // An old peer under the same id must never write into the new connection.
    peerGone(conn);
    std::weak_ptr<RelayLink> weak = weak_from_this();
    auto self = std::make_shared<std::weak_ptr<RemotePeer>>();
    // The peer's closures act only while the link exists and still holds this very peer
    // under the id.
    auto current = [weak, conn, self]() -> std::shared_ptr<RelayLink> {
        auto link = weak.lock();
        if (!link || !link->socket_) return nullptr;
        auto found = link->peers_.find(conn);
        if (found == link->peers_.end() || found->second != self->lock()) return nullptr;
        return link;
    };
    auto peer = std::make_shared<RemotePeer>(
        conn, std::move(*key), macName_,
        [current, conn](std::string text) {
            auto link = current();
            return !link || link->sendData(conn, std::move(text));
        },
        [current, conn] {
            if (auto link = current()) link->sendMessage(JSONValue::object({{"type", "close"}, {"conn", conn}}));
        });
    *self = peer;
    RemotePeer* identity = peer.get();
    peer->authorize = [weak, identity](const RemoteFrame& frame) {
        auto link = weak.lock();
        if (!link) return RemoteFrame{RemoteFrame::Refused{std::string(RemoteFrame::remoteOff)}};
        return link->authorize(frame, *identity);
    };
    peer->onAdmitted = [weak, identity] {
        auto link = weak.lock();
        if (link && link->onPeer) link->onPeer(*identity);
    };
    peers_[conn] = std::move(peer);
}

void RelayLink::peerGone(const std::string& conn) {
    auto found = peers_.find(conn);
    if (found == peers_.end()) return;
    std::shared_ptr<RemotePeer> peer = std::move(found->second);
    peers_.erase(found);
    if (onPeerGone) onPeerGone(*peer);
}

void RelayLink::endAllPeers() {
    auto ending = std::move(peers_);
    peers_.clear();
    for (auto& [conn, peer] : ending)
        if (onPeerGone) onPeerGone(*peer);
}

JSONValue RelayLink::accessList() const {
    JSONValue::Array list;
    for (auto& digest : state.accessList(Date::now())) list.emplace_back(std::move(digest));
    return JSONValue(std::move(list));
}

}  // namespace lumbra
