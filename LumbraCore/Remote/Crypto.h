#pragma once

// Thin wrappers over OpenSSL's EVP interfaces for the primitives of Remote
// Control.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Support/Base64.h"

namespace lumbra {

using SymmetricKey = std::array<std::uint8_t, 32>;

// `n` bytes from the system's cryptographically secure generator: the one
// source of random identifiers, secrets and tokens. Throws std::runtime_error
// if it fails.
Bytes randomBytes(std::size_t n);

// Lowercase hexadecimal, two digits a byte, no separator.
std::string hexString(const std::uint8_t* data, std::size_t size);
inline std::string hexString(const Bytes& bytes) { return hexString(bytes.data(), bytes.size()); }

namespace crypto {

Bytes sha256(std::string_view data);
Bytes hmacSHA256(std::string_view key, std::string_view message);
// Extract then expand; throws std::runtime_error when OpenSSL refuses.
Bytes hkdfSHA256(const Bytes& inputKey, const Bytes& salt, std::string_view info, std::size_t length);

// ChaCha20-Poly1305 without associated data: ciphertext followed by the 16-byte
// tag. Absent when the library reports an error.
std::optional<Bytes> chachaSeal(const SymmetricKey& key, const std::array<std::uint8_t, 12>& nonce,
                                std::string_view plaintext);
// Opens `sealed` in its own bytes: the length of the plaintext, which stands at its start;
// nothing, and the bytes wiped, when the input is shorter than a tag or the tag does not
// verify.
std::optional<std::size_t> chachaOpen(const SymmetricKey& key, const std::array<std::uint8_t, 12>& nonce,
                                      std::span<char> sealed);

// Constant-time equality for secrets and digests.
bool equalSecrets(std::string_view a, std::string_view b);

}  // namespace crypto

}  // namespace lumbra
