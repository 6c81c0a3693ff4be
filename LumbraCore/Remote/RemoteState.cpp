/*
 * Creates, stores and changes the agent's Remote Control state, including its key, relay
 * credentials and paired phones. Pairing runs in a cycle: newOffer stores a secret, accessList
 * includes its digest while it is valid, pair trades it for a token, and phoneForToken later finds
 * the phone by that token's digest. These methods change only the object in memory, so the caller
 * has to call save for a new offer or phone to outlast the run.
 */
#include "Remote/RemoteState.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "Chat/Workspace.h"
#include "Remote/Crypto.h"
#include "Remote/PairingOffer.h"
#include "Remote/RelayAccess.h"
#include "Remote/X25519Key.h"
#include "Support/Paths.h"
#include "Support/UUID.h"

namespace lumbra {

std::string defaultRelayURL() {
    // A variable that is set but empty counts as unset.
    if (const char* url = std::getenv("LUMBRA_RELAY_URL"); url && url[0]) return url;
    return "wss://relay.lumbra.app";
}

// Each call draws new random values: 16 bytes give the 32 hex digits after "r_", and 32 bytes give
// the 64 of the secret.
RemoteState::RemoteState()
    : relayURL(defaultRelayURL()),
      relayID("r_" + hexString(randomBytes(16))),
      relaySecret(hexString(randomBytes(32))),
      privateKey(Base64::encode(X25519Key::generate().raw())) {}

std::filesystem::path RemoteState::fileURL() { return Workspace::defaultURL().parent_path() / "remote.json"; }

RemoteState RemoteState::load(const std::filesystem::path& path) {
    auto text = readFile(path);
    if (auto state = text ? read(*text) : std::nullopt) return std::move(*state);
    // The fallback has a new key and relay id each time, so two loads without a save between them
    // give different identities.
    return RemoteState();
}

std::optional<RemoteState> RemoteState::read(std::string_view text) {
    auto json = JSONValue::parse(text);
    if (!json) return std::nullopt;
    try {
        return decode<RemoteState>(*json, fileCoding);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void RemoteState::save(const std::filesystem::path& path) const {
    // The folder has to exist before the file can be written into it.
    makePrivateFolder(path.parent_path());
    writeFileAtomically(path, encode(*this, fileCoding).pretty() + "\n", 0600);
}

std::vector<std::string> RemoteState::accessList(Date now) const {
    std::vector<std::string> list;
    list.reserve(phones.size() + 1);
    for (const auto& phone : phones) list.push_back(phone.accessHash);
    // Hashed the same way as a phone's accessHash, from the code derived from the secret, so the
    // list holds neither secrets nor codes.
    if (offerValid(now)) list.push_back(RelayAccess::hash(RelayAccess::code(*offerSecret)));
    return list;
}

std::optional<RemoteState::Pairing> RemoteState::pair(std::string_view secret, std::string_view name, Date now) {
    // The validity test must come first, because it guarantees that offerSecret holds a value to
    // compare.
    if (!offerValid(now) || !crypto::equalSecrets(secret, *offerSecret)) return std::nullopt;
    // Clearing the offer makes it single use: a second call with the same secret finds no offer.
    offerSecret.reset();
    offerExpires.reset();
    std::string token = "lbt_" + hexString(randomBytes(32));
    // Two digests are kept: that of the token, which phoneForToken compares, and that of its
    // access code, which accessList hands out.
    PairedPhone phone{UUID::random().string(), std::string(name), now, RelayAccess::hash(token),
                      RelayAccess::hash(RelayAccess::code(token))};
    // Stored as a copy, because the next line moves `phone` into the result.
    phones.push_back(phone);
    return Pairing{std::move(phone), std::move(token)};
}

std::optional<PairedPhone> RemoteState::phoneForToken(std::string_view token) const {
    std::string digest = RelayAccess::hash(token);
    auto found = std::find_if(phones.begin(), phones.end(),
                              [&](const PairedPhone& phone) { return crypto::equalSecrets(phone.tokenHash, digest); });
    if (found == phones.end()) return std::nullopt;
    return *found;
}

std::string RemoteState::macKey() const {
    auto raw = Base64::decode(privateKey);
    auto key = raw ? X25519Key::fromRaw(*raw) : std::nullopt;
    // The decoded private key is wiped once `key` has been built from it; any earlier and fromRaw
    // would be given zeros.
    if (raw) std::fill(raw->begin(), raw->end(), 0);
    return key ? Base64::encode(key->publicKey()) : std::string();
}

PairingOffer RemoteState::newOffer(const std::string& macName, Date now) {
    std::string secret = Base64::encode(randomBytes(16));
    // Makes the secret fit for a link: 16 bytes are 24 Base64 characters ending in "==", and 22
    // remain once the padding goes.
    std::replace(secret.begin(), secret.end(), '/', '_');
    std::replace(secret.begin(), secret.end(), '+', '-');
    secret.erase(std::remove(secret.begin(), secret.end(), '='), secret.end());
    // Stored in its final form, since pair compares the text itself.
    offerSecret = secret;
    offerExpires = now.adding(offerLifetime);
    return PairingOffer{macName, macKey(), std::move(secret), relayURL, relayID};
}

std::optional<std::string> RemoteState::offerURL(const std::string& secret, const std::string& macName,
                                                 Date now) const {
    // The same limit as in offerValid: an offer made at t with a lifetime of 600 is already over
    // at t + 600. `secret` is not compared with the stored one, so the caller must pass the right
    // one for pair to accept the link.
    if (!offerExpires || *offerExpires <= now) return std::nullopt;
    return PairingOffer{macName, macKey(), secret, relayURL, relayID}.url();
}

JSONValue Codec<RemoteState>::encode(const RemoteState& state, const CodingStyle& style) {
    return ObjectWriter(style)
        .set("enabled", state.enabled)
        .set("relayURL", state.relayURL)
        .set("relayID", state.relayID)
        .set("relaySecret", state.relaySecret)
        .set("privateKey", state.privateKey)
        .set("phones", state.phones)
        .set("offerSecret", state.offerSecret)
        .set("offerExpires", state.offerExpires)
        .take();
}

RemoteState Codec<RemoteState>::decode(const JSONValue& json, const CodingStyle& style) {
    ObjectReader r(json, style);
    // Starts blank, which avoids generating a key and credentials only to overwrite them.
    RemoteState state{RemoteState::Blank{}};
    state.enabled = r.get<bool>("enabled");
    state.relayURL = r.get<std::string>("relayURL");
    state.relayID = r.get<std::string>("relayID");
    state.relaySecret = r.get<std::string>("relaySecret");
    state.privateKey = r.get<std::string>("privateKey");
    state.phones = r.get<std::vector<PairedPhone>>("phones");
    state.offerSecret = r.get<std::optional<std::string>>("offerSecret");
    state.offerExpires = r.get<std::optional<Date>>("offerExpires");
    return state;
}

}  // namespace lumbra
