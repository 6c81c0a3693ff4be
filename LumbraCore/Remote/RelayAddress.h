#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumbra {

// The relay's web-socket endpoints, derived from the relay address as the person typed
// it, for the agent's link ("/v1/daemon") and a phone ("/v1/connect/" + relay id).
namespace RelayAddress {

// What a relay address that makes no endpoint gives.
inline constexpr std::string_view notARelay = "That isn't a relay address.";

// `relayURL` trimmed of white space, "https://" written "wss://" and "http://"
// "ws://", every trailing "/" removed, and `path` appended; nothing when the result is
// no URL. The relay secret and access codes never travel in the clear: an address
// without TLS ("ws://", "http://") is taken only for this computer's loopback.
std::optional<std::string> endpoint(std::string_view relayURL, std::string_view path);

}  // namespace RelayAddress

}  // namespace lumbra
