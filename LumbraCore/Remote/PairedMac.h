#pragma once

#include <string>

#include "Support/Coding.h"

namespace lumbra {

// What a phone keeps about a computer it has paired with. The token is the phone's
// credential: whoever holds it can connect as this phone.
struct PairedMac {
    std::string name;      // as the computer gave it in its welcome
    std::string macKey;    // Base64 of the computer's raw X25519 public key
    std::string relayURL;  // from the pairing link
    std::string relayID;   // from the pairing link
    std::string token;     // issued in the welcome

    friend bool operator==(const PairedMac&, const PairedMac&) = default;
};

template <>
struct Codec<PairedMac> {
    static JSONValue encode(const PairedMac& mac, const CodingStyle& style);
    static PairedMac decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
