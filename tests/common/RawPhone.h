#pragma once

// A phone speaking the relay protocol by hand, for the cases the phone-side client never
// produces: any frame first, raw texts, frames sealed out of order.

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "Remote/E2ESession.h"
#include "Remote/RelayAccess.h"
#include "Remote/RelayAddress.h"
#include "Remote/RelaySocket.h"
#include "Remote/RemoteFrame.h"
#include "common/TestSupport.h"

namespace lumbra::test {

class RawPhone {
public:
    // Connects to the relay's phone endpoint for `relayID`, presenting the access code of
    // `secret`.
    RawPhone(const std::string& relayAddress, const std::string& relayID, const std::string& macKey,
             const std::string& secret)
        : handshake_(E2ESession::Handshake::make(macKey, X25519Key::generate())) {
        auto url = RelayAddress::endpoint(relayAddress, "/v1/connect/" + relayID);
        socket_ = std::make_unique<RelaySocket>(
            url.value_or(""), RelayAccess::code(secret),
            RelaySocket::Handlers{.onOpen = [this] { open_ = true; },
                                  .onText = [this](RelaySocket::Text text) { texts_.emplace_back(text.view()); },
                                  .onBinary = nullptr,
                                  .onEnd = [this](const RelaySocket::End& end) { end_ = end; }});
    }

    // Sends the clear handshake and makes the session from the answer.
    bool handshake(std::chrono::milliseconds timeout = eventWait) {
        socket_->send(handshake_.hello());
        auto answer = nextText(timeout);
        if (!answer) return false;
        try {
            session = handshake_.finish(*answer);
        } catch (const E2ESession::Error&) {
            return false;
        }
        return true;
    }

    void sendText(std::string text) { socket_->send(std::move(text)); }
    // The sealed text of `frame`, the session advanced.
    std::string seal(const RemoteFrame& frame) { return frame.seal(*session).value(); }
    void send(const RemoteFrame& frame) { sendText(seal(frame)); }

    // The next text the computer sent, within `timeout`.
    std::optional<std::string> nextText(std::chrono::milliseconds timeout = eventWait) {
        runLoopUntil([&] { return !texts_.empty() || end_.has_value(); }, timeout);
        if (texts_.empty()) return std::nullopt;
        std::string text = std::move(texts_.front());
        texts_.pop_front();
        return text;
    }
    // The next frame, opened.
    std::optional<RemoteFrame> nextFrame(std::chrono::milliseconds timeout = eventWait) {
        auto text = nextText(timeout);
        if (!text) return std::nullopt;
        return RemoteFrame::open(*text, *session);
    }
    // Whether the connection ends within `timeout`.
    bool waitForEnd(std::chrono::milliseconds timeout = eventWait) {
        return runLoopUntil([&] { return end_.has_value(); }, timeout);
    }
    const std::optional<RelaySocket::End>& end() const { return end_; }
    bool isOpen() const { return open_ && !end_; }
    bool waitForOpenOrEnd() {
        return runLoopUntil([&] { return open_ || end_.has_value(); });
    }

    std::optional<E2ESession> session;

private:
    E2ESession::Handshake handshake_;
    std::unique_ptr<RelaySocket> socket_;
    std::deque<std::string> texts_;
    std::optional<RelaySocket::End> end_;
    bool open_ = false;
};

}  // namespace lumbra::test
