/*
 * Makes and uses X25519 keys through OpenSSL. An X25519Key holds only raw bytes; publicKey and
 * agree rebuild an OpenSSL key from them on each call and free it on return. Generating a key or
 * deriving its public half throws on failure, while fromRaw and agree return nothing.
 */
#include "Remote/X25519Key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace lumbra {

namespace {
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, KeyFree>;

PKey privateKey(const Bytes& raw) {
    return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
}
// Null means the bytes were refused, for their size or by OpenSSL; agree and isValidPublicKey both
// rely on that.
PKey publicKey(const Bytes& raw) {
    if (raw.size() != X25519Key::size) return nullptr;
    return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
}
}  // namespace

X25519Key X25519Key::generate() {
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        throw std::runtime_error("X25519 key generation failed.");
    // Owned before the next check, so that the throw below still frees it.
    PKey key(made);
    Bytes raw(size);
    // OpenSSL reads this as the room in the buffer and overwrites it with the number of bytes
    // written, which is why it is compared with size afterwards.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), raw.data(), &length) != 1 || length != size)
        throw std::runtime_error("X25519 key generation failed.");
    return X25519Key(std::move(raw));
}

std::optional<X25519Key> X25519Key::fromRaw(const Bytes& raw) {
    if (raw.size() != size || !privateKey(raw)) return std::nullopt;
    return X25519Key(raw);
}

// A plain memset before the memory is freed could be optimised away; OPENSSL_cleanse is not.
// Declaring the copy operations leaves the class without implicit moves, so each object has its
// own buffer to wipe.
X25519Key::~X25519Key() { OPENSSL_cleanse(raw_.data(), raw_.size()); }

Bytes X25519Key::publicKey() const {
    PKey key = privateKey(raw_);
    Bytes out(size);
    std::size_t length = out.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != size)
        throw std::runtime_error("X25519 public key failed.");
    return out;
}

bool X25519Key::isValidPublicKey(const Bytes& raw) { return lumbra::publicKey(raw) != nullptr; }

std::optional<Bytes> X25519Key::agree(const Bytes& peerPublic) const {
    PKey mine = privateKey(raw_);
    // The member publicKey hides the helper of the same name, hence the qualified call.
    PKey theirs = lumbra::publicKey(peerPublic);
    if (!mine || !theirs) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(mine.get(), nullptr),
                                                                        EVP_PKEY_CTX_free);
    Bytes secret(size);
    std::size_t length = secret.size();
    // OpenSSL refuses low-order points, whose agreement would be all zeros.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), theirs.get()) != 1 ||
        EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != size)
        return std::nullopt;
    return secret;
}

}  // namespace lumbra
