#include "Remote/RelayAccess.h"

#include "Remote/Crypto.h"

namespace lumbra::RelayAccess {

namespace {
// The message every access code authenticates; both ends must agree on it.
constexpr std::string_view accessLabel = "lumbra-relay-access-v01";
static_assert(accessLabel.size() == 23);
}  // namespace

std::string code(std::string_view secret) { return hexString(crypto::hmacSHA256(secret, accessLabel)); }

std::string hash(std::string_view text) { return hexString(crypto::sha256(text)); }

}  // namespace lumbra::RelayAccess
