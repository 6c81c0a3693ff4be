#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Remote/Crypto.h"
#include "Remote/X25519Key.h"

namespace lumbra {

// The end-to-end state of one phone connection through the relay. After a clear
// handshake (one message from the phone, one answer from the Mac) every message
// is sealed with ChaCha20-Poly1305 under this side's key, its nonce the count
// of messages sealed before it, so each direction must arrive exactly once and
// in order. Never saved, never reused: a new connection makes a new handshake.
struct E2ESession {
    enum class Failure { badKey, badHandshake, openFailed };

    struct Error : std::runtime_error {
        explicit Error(Failure failure);
        Failure failure;
    };

    // The phone's side of the handshake: its fresh key and the Mac's long-term
    // public key.
    struct Handshake {
        X25519Key ephemeral;
        Bytes macStatic;

        // Throws Error(badKey) when `macKey` is not Base64 of a 32-byte public key.
        static Handshake make(std::string_view macKey, X25519Key ephemeral);
        // The phone's first message.
        std::string hello() const;
        // The phone's session from the Mac's answer; throws Error(badHandshake).
        E2ESession finish(std::string_view answer) const;
    };

    struct Response;

    // The Mac's session for a phone's first message, and the answer to send it.
    // Throws Error(badHandshake).
    static Response respond(std::string_view hello, const X25519Key& macStatic, const X25519Key& ephemeral);

    // The sealed text of `text`; `sent` grows only on success. Throws
    // std::runtime_error when encryption fails or the counter is spent, leaving
    // the session unchanged.
    std::string seal(std::string_view text);
    // The text of the next message of the other side, opened where it stands in `sealed`,
    // at its start; throws Error(openFailed) and leaves the session unchanged when it does
    // not open.
    std::string_view openInPlace(std::span<char> sealed);
    // The same, in the buffer of `sealed`.
    std::string open(std::string sealed);

    SymmetricKey sealKey{};
    SymmetricKey openKey{};
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

struct E2ESession::Response {
    E2ESession session;
    std::string answer;
};

}  // namespace lumbra
