#include "Remote/RemotePeer.h"

#include "Remote/RelaySocket.h"

namespace lumbra {

RemotePeer::RemotePeer(std::string conn, X25519Key macKey, std::string macName, Write write, Close close)
    : conn_(std::move(conn)),
      macKey_(std::move(macKey)),
      macName_(std::move(macName)),
      write_(std::move(write)),
      close_(std::move(close)) {}

void RemotePeer::receive(std::span<char> text) {
    if (dead_) return;
    // The relay's message around the text may be far longer than the text: its bound is
    // the link's, this one the phone's.
    if (text.size() > RelaySocket::maxMessageBytes) {
        closeConnection();
        return;
    }
    if (!session_) {
        try {
            auto response = E2ESession::respond(std::string_view(text.data(), text.size()), macKey_, X25519Key::generate());
            session_ = response.session;
            write_(std::move(response.answer));
        } catch (const std::exception&) {
            closeConnection();
        }
        return;
    }
    // A frame past the bounds of a request on the agent socket is as unreadable as one
    // that isn't JSON, and is refused before it costs more than its own bytes.
    auto frame = RemoteFrame::openInPlace(text, *session_, nullptr, RemoteFrame::phoneValueLimit);
    if (!frame) {
        closeConnection();
        return;
    }
    if (admitted_) {
        if (const auto* request = frame->as<RemoteFrame::Request>(); request && onRequest) onRequest(request->request);
        return;
    }
    RemoteFrame answer = authorize ? authorize(*frame) : RemoteFrame{RemoteFrame::Refused{std::string(RemoteFrame::notReady)}};
    send(answer);
    if (!answer.as<RemoteFrame::Welcome>()) {
        closeConnection();
        return;
    }
    admitted_ = true;
    if (onAdmitted) onAdmitted();
}

void RemotePeer::send(const RemoteFrame& frame) {
    if (!session_ || dead_) return;
    auto sealed = frame.seal(*session_);
    if (sealed && !write_(std::move(*sealed))) closeConnection();
}

void RemotePeer::send(const AgentEvent& event) {
    if (admitted_) send(RemoteFrame{RemoteFrame::Event{event}});
}

void RemotePeer::closeConnection() {
    dead_ = true;
    close_();
}

}  // namespace lumbra
