#pragma once

#include <string>
#include <string_view>

namespace lumbra {

// What the relay sees of phones: a phone presents the access code of a secret
// it holds, and the Mac hands the relay the digests of the codes it admits.
namespace RelayAccess {
// HMAC-SHA256 keyed with `secret` over a fixed label, as 64 lowercase hex
// digits.
std::string code(std::string_view secret);
// SHA-256 of `text`, as 64 lowercase hex digits.
std::string hash(std::string_view text);
}  // namespace RelayAccess

}  // namespace lumbra
