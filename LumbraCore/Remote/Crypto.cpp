/*
 * Wraps OpenSSL for random bytes, hashing, key derivation and authenticated encryption. Random,
 * hash and derivation failures throw, while sealing and opening return an absent value, so a
 * message that doesn't verify is an ordinary result for the caller. The functions share no state:
 * each creates its own OpenSSL context and releases it through a unique_ptr on every exit.
 */
#include "Remote/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace lumbra {

namespace {
// Lets unique_ptr release the context on the early returns as well; the free function accepts
// null.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
}  // namespace

// Zero bytes gives an empty result without asking the random source. On failure it throws, so the
// zero-filled buffer is never returned as random.
Bytes randomBytes(std::size_t n) {
    Bytes bytes(n);
    if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)
        throw std::runtime_error("The system's random source failed.");
    return bytes;
}

std::string hexString(const std::uint8_t* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so each byte gives two digits and keeps leading zeros: 10 becomes "0a",
        // since 10 >> 4 is 0 and 10 & 15 is 10.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

namespace crypto {

Bytes sha256(std::string_view data) {
    Bytes digest(32);
    if (EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed.");
    return digest;
}

// The MAC is fetched by name and told its digest through a parameter. The result is 32 bytes, and
// any other written length counts as failure.
Bytes hmacSHA256(std::string_view key, std::string_view message) {
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
    if (!mac) throw std::runtime_error("HMAC is not available.");
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    // An array, not a literal, because the parameter constructor takes a non-const char pointer.
    // It must outlive the init call, as the parameter only points to it.
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                           OSSL_PARAM_construct_end()};
    Bytes code(32);
    std::size_t written = 0;
    // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
    static constexpr unsigned char none = 0;
    const unsigned char* keyBytes = key.empty() ? &none : bytesOf(key);
    if (!context || EVP_MAC_init(context.get(), keyBytes, key.size(), params) != 1 ||
        EVP_MAC_update(context.get(), bytesOf(message), message.size()) != 1 ||
        EVP_MAC_final(context.get(), code.data(), &written, code.size()) != 1 || written != code.size())
        throw std::runtime_error("HMAC-SHA256 failed.");
    return code;
}

// Output of the wanted length depends on key, salt and info together, so the same key with
// different info gives independent keys. HKDF with SHA-256 yields at most 255 × 32 = 8160 bytes.
Bytes hkdfSHA256(const Bytes& inputKey, const Bytes& salt, std::string_view info, std::size_t length) {
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf) throw std::runtime_error("HKDF is not available.");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    char digestName[] = "SHA256";
    // OpenSSL's parameter API takes non-const buffers it only reads.
    Bytes key = inputKey, saltCopy = salt;
    std::string infoCopy(info);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), key.size()),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), saltCopy.size()),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), infoCopy.size()),
                           OSSL_PARAM_construct_end()};
    Bytes output(length);
    bool ok = context && EVP_KDF_derive(context.get(), output.data(), output.size(), params) == 1;
    // The copy of the input key is wiped before the result is checked, so it happens on success
    // and on failure. The caller's own key is left as it was.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) throw std::runtime_error("HKDF-SHA256 failed.");
    return output;
}

// Returns the ciphertext followed by the 16-byte tag: 10 bytes of plaintext give 26. The nonce
// isn't part of the output, so the opener must know it, and a nonce must not repeat under the same
// key.
std::optional<Bytes> chachaSeal(const SymmetricKey& key, const std::array<std::uint8_t, 12>& nonce,
                                std::string_view plaintext) {
    CipherContext context(EVP_CIPHER_CTX_new());
    Bytes out(plaintext.size() + 16);
    int written = 0, finalWritten = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) != 1)
        return std::nullopt;
    if (!plaintext.empty() && EVP_EncryptUpdate(context.get(), out.data(), &written, bytesOf(plaintext),
                                                static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    // The tag exists only once encryption is finalised, so it is fetched last, into the space
    // right behind the ciphertext.
    if (EVP_EncryptFinal_ex(context.get(), out.data() + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plaintext.size()) != 1)
        return std::nullopt;
    return out;
}

// Opens in place and returns the plaintext's length: 26 sealed bytes give 10, found at the start
// of the buffer. The tag stays behind them, so the caller must use the returned length. Exactly 16
// bytes is a valid empty message.
std::optional<std::size_t> chachaOpen(const SymmetricKey& key, const std::array<std::uint8_t, 12>& nonce,
                                      std::span<char> sealed) {
    if (sealed.size() < 16) return std::nullopt;
    const std::size_t length = sealed.size() - 16;
    // The cipher writes each byte over the one it read.
    auto* data = reinterpret_cast<unsigned char*>(sealed.data());
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0, finalWritten = 0;
    // Order matters: the expected tag must be set before the final call, which compares it. Until
    // then the decrypted bytes are in the buffer but unverified.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) == 1 &&
        (length == 0 || EVP_DecryptUpdate(context.get(), data, &written, data, static_cast<int>(length)) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, 16, data + length) == 1 &&
        EVP_DecryptFinal_ex(context.get(), data + written, &finalWritten) == 1 &&
        static_cast<std::size_t>(written + finalWritten) == length;
    if (!opened) {
        // Nothing unauthenticated is left behind.
        OPENSSL_cleanse(data, sealed.size());
        return std::nullopt;
    }
    return length;
}

// Contents are compared in a time that doesn't depend on where they differ. Different lengths
// return at once, and two empty texts are equal.
bool equalSecrets(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace crypto

}  // namespace lumbra
