#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Remote/PairedPhone.h"

namespace lumbra {

// What the app sees of Remote Control: the agent builds it after every command and
// whenever the relay link reports a change.
struct RemoteStatus {
    bool enabled = false;
    std::string relayURL;
    bool linked = false;  // registered with the relay service right now
    std::vector<PairedPhone> phones;   // in pairing order
    std::optional<std::string> offer;  // the pairing link, while the offer is valid
    std::optional<std::string> problem;  // the relay link's last problem, only while enabled

    friend bool operator==(const RemoteStatus&, const RemoteStatus&) = default;
};

template <>
struct Codec<RemoteStatus> {
    static JSONValue encode(const RemoteStatus& status, const CodingStyle& style);
    static RemoteStatus decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
