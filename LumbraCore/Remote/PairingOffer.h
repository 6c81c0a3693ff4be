#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumbra {

// The prefix of every pairing link, shared by its writer and its reader.
inline constexpr std::string_view pairingLinkPrefix = "lumbra://pair?";

// What a phone needs to find this Mac at the relay, trust its key and ask to
// pair. It exists only as the pairing link
// "lumbra://pair?v=1&n=…&k=…&s=…&r=…&ri=…".
struct PairingOffer {
    std::string macName;
    std::string macKey;  // Base64 of the Mac's raw 32-byte X25519 public key
    std::string secret;  // 22 characters of the base64url alphabet
    std::string relayURL;
    std::string relayID;

    friend bool operator==(const PairingOffer&, const PairingOffer&) = default;

    // Every character other than letters, digits, "-", ".", "_" and "~" is
    // percent-encoded, so no "+" is left to be read as a space.
    std::string url() const;
    // The offer in a pairing link; nothing for any other text.
    static std::optional<PairingOffer> parse(std::string_view text);
};

}  // namespace lumbra
