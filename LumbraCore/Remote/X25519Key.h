#pragma once

#include <optional>

#include "Support/Base64.h"

namespace lumbra {

// An X25519 private key (RFC 7748), kept as its 32 raw bytes. The bytes are
// wiped when the key goes away.
class X25519Key {
public:
    static constexpr std::size_t size = 32;

    // A new random key.
    static X25519Key generate();
    // A key from its raw bytes; absent unless exactly 32 bytes.
    static std::optional<X25519Key> fromRaw(const Bytes& raw);

    X25519Key(const X25519Key&) = default;
    X25519Key& operator=(const X25519Key&) = default;
    ~X25519Key();

    const Bytes& raw() const { return raw_; }
    // The 32 raw bytes of the public key.
    Bytes publicKey() const;
    // The 32-byte shared secret with a peer's raw public key; absent for a public
    // key that is not 32 bytes or whose agreement fails (an all-zero result
    // included).
    std::optional<Bytes> agree(const Bytes& peerPublic) const;

    // Whether `raw` can stand as a public key.
    static bool isValidPublicKey(const Bytes& raw);

private:
    explicit X25519Key(Bytes raw) : raw_(std::move(raw)) {}
    Bytes raw_;
};

}  // namespace lumbra
