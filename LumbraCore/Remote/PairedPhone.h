#pragma once

#include <string>

#include "Support/Coding.h"

namespace lumbra {

// The Mac's record of one paired phone. The phone's token itself is never kept: the
// phone is recognised by two digests of it.
struct PairedPhone {
    std::string id;  // upper-case UUID text; the key by which the phone is unpaired
    std::string name;
    Date pairedAt;
    std::string tokenHash;   // 64 lowercase hex digits: digest of the phone's token
    std::string accessHash;  // 64 lowercase hex digits: digest of its relay access code

    friend bool operator==(const PairedPhone&, const PairedPhone&) = default;
};

// Dates follow the style: numbers on the socket, ISO 8601 in the remote state file.
template <>
struct Codec<PairedPhone> {
    static JSONValue encode(const PairedPhone& phone, const CodingStyle& style);
    static PairedPhone decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
