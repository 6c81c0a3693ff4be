/*
 * Runs a two-message X25519 handshake, then seals and opens texts with ChaCha20-Poly1305. The
 * phone's side calls make, hello and finish in that order; the Mac's side does its whole part in
 * respond. Both feed the same two agreements and three public keys to keySchedule, so they hold
 * the same pair of keys in opposite roles. After that only the two counters change, and each gives
 * the nonce of the next message in its direction.
 */
#include "Remote/E2ESession.h"

#include <algorithm>
#include <limits>

#include "Agent/AgentRequest.h"
#include "Support/Characters.h"
#include "Support/JSONValue.h"

namespace lumbra {

namespace {
// HKDF "info" of the key schedule; both ends must agree on it.
constexpr std::string_view keyLabel = "lumbra-e2e-key";
static_assert(keyLabel.size() == 14);

const char* describe(E2ESession::Failure failure) {
    switch (failure) {
        case E2ESession::Failure::badKey:
            return "The Mac's key is not a valid public key.";
        case E2ESession::Failure::badHandshake:
            return "The end-to-end handshake failed.";
        case E2ESession::Failure::openFailed:
            return "A sealed message did not open.";
    }
    // Reached only by a value outside the enum; every named failure returns above.
    return "End-to-end failure.";
}

std::string handshakeMessage(const X25519Key& key) {
    return JSONValue::object({{"e2e", 1}, {"e", Base64::encode(key.publicKey())}}).line();
}

// The other side's fresh public key from its handshake message, read within the bounds
// of a request on the agent socket like everything else from outside.
Bytes readHandshake(std::string_view text) {
    auto fail = [] { return E2ESession::Error(E2ESession::Failure::badHandshake); };
    auto json = JSONValue::parse(text, AgentRequest::valueLimit);
    if (!json || !json->object()) throw fail();
    const JSONValue& version = (*json)["e2e"];
    // The version must be a JSON number: "1" in quotes fails like any other version.
    if (version.kind() != JSONValue::Kind::number || version.integer() != 1) throw fail();
    const std::string* key = (*json)["e"].stringIf();
    if (!key) throw fail();
    auto raw = Base64::decode(*key);
    if (!raw || !X25519Key::isValidPublicKey(*raw)) throw fail();
    // The move is explicit because returning a dereferenced optional would copy the bytes.
    return std::move(*raw);
}

// Phone-to-Mac key, then Mac-to-phone key.
std::pair<SymmetricKey, SymmetricKey> keySchedule(const Bytes& s1, const Bytes& s2, const Bytes& phone,
                                                  const Bytes& macStatic, const Bytes& macEphemeral) {
    // The order of the parts belongs to the protocol: first the agreement with the Mac's long-term
    // key, then the one with its fresh key. If one end swapped them, the keys would differ and no
    // message would open.
    Bytes input = s1;
    input.insert(input.end(), s2.begin(), s2.end());
    Bytes salt = phone;
    salt.insert(salt.end(), macStatic.begin(), macStatic.end());
    salt.insert(salt.end(), macEphemeral.begin(), macEphemeral.end());
    // One call gives both keys: bytes 0 to 31 for phone to Mac, bytes 32 to 63 for Mac to phone.
    Bytes derived = crypto::hkdfSHA256(input, salt, keyLabel, 64);
    std::pair<SymmetricKey, SymmetricKey> keys;
    std::copy_n(derived.begin(), 32, keys.first.begin());
    std::copy_n(derived.begin() + 32, 32, keys.second.begin());
    std::fill(derived.begin(), derived.end(), 0);
    std::fill(input.begin(), input.end(), 0);
    return keys;
}

// Four zero bytes, then the counter with its highest byte first. For 258 the last two bytes are 1
// and 2 and the rest are zero.
std::array<std::uint8_t, 12> nonce(std::uint64_t counter) {
    std::array<std::uint8_t, 12> bytes{};
    for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    return bytes;
}
}  // namespace

E2ESession::Error::Error(Failure failure) : std::runtime_error(describe(failure)), failure(failure) {}

// Checks the Mac's key before any message exists, so a bad one is told apart from a failed
// handshake.
E2ESession::Handshake E2ESession::Handshake::make(std::string_view macKey, X25519Key ephemeral) {
    auto raw = Base64::decode(macKey);
    if (!raw || !X25519Key::isValidPublicKey(*raw)) throw Error(Failure::badKey);
    return Handshake{std::move(ephemeral), std::move(*raw)};
}

std::string E2ESession::Handshake::hello() const { return handshakeMessage(ephemeral); }

E2ESession E2ESession::Handshake::finish(std::string_view answer) const {
    Bytes macEphemeral = readHandshake(answer);
    // Ties the session to the Mac's long-term key: a side without its private half derives other
    // keys, which shows when the first sealed message does not open.
    auto s1 = ephemeral.agree(macStatic);
    auto s2 = ephemeral.agree(macEphemeral);
    if (!s1 || !s2) throw Error(Failure::badHandshake);
    auto [phoneToMac, macToPhone] = keySchedule(*s1, *s2, ephemeral.publicKey(), macStatic, macEphemeral);
    // The seal key stands first in the struct, so the phone seals with the phone-to-Mac key. Both
    // counters start at 0.
    return E2ESession{phoneToMac, macToPhone};
}

E2ESession::Response E2ESession::respond(std::string_view hello, const X25519Key& macStatic,
                                         const X25519Key& ephemeral) {
    Bytes phone = readHandshake(hello);
    // The mirror of finish: each agreement joins the Mac's private half with the phone's public
    // key and gives the secret the phone gets from the opposite halves.
    auto s1 = macStatic.agree(phone);
    auto s2 = ephemeral.agree(phone);
    if (!s1 || !s2) throw Error(Failure::badHandshake);
    auto [phoneToMac, macToPhone] = keySchedule(*s1, *s2, phone, macStatic.publicKey(), ephemeral.publicKey());
    // The pair is swapped against finish, since the Mac seals what the phone opens. The answer
    // carries only the fresh public key; the phone already has the long-term one.
    return Response{E2ESession{macToPhone, phoneToMac}, handshakeMessage(ephemeral)};
}

std::string E2ESession::seal(std::string_view text) {
    // A spent counter would repeat a nonce under the same key.
    if (sent == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("The session has sealed all the messages it can.");
    auto sealed = crypto::chachaSeal(sealKey, nonce(sent), text);
    if (!sealed) throw std::runtime_error("Sealing a message failed.");
    // Counted only once the text is sealed, so a failure uses up no number and the other side sees
    // no gap.
    ++sent;
    return Base64::encode(*sealed);
}

std::string_view E2ESession::openInPlace(std::span<char> sealed) {
    // Stops at the same last value as seal, so the counter never wraps round to 0.
    if (received == std::numeric_limits<std::uint64_t>::max()) throw Error(Failure::openFailed);
    // A long text is opened where it stands: no second copy of it is made.
    auto bytes = Base64::decodeInPlace(sealed);
    // Decoding leaves the raw bytes at the start of the buffer, and only those are opened. A
    // two-byte text arrives as 24 characters, decodes to 18 bytes and opens to a length of 2.
    auto length = bytes ? crypto::chachaOpen(openKey, nonce(received), sealed.first(*bytes)) : std::nullopt;
    std::string_view text = length ? std::string_view(sealed.data(), *length) : std::string_view();
    // A text that opens but is not UTF-8 fails too, before the counter moves. The view returned
    // points into the caller's buffer and lives no longer than it.
    if (!length || !characters::isUTF8(text)) throw Error(Failure::openFailed);
    ++received;
    return text;
}

std::string E2ESession::open(std::string sealed) {
    // The text already stands at the start, so cutting the string to its length is enough.
    sealed.resize(openInPlace(sealed).size());
    return sealed;
}

}  // namespace lumbra
