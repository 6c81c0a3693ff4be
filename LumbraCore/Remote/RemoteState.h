#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Remote/PairedPhone.h"
#include "Support/Coding.h"
#include "Support/Date.h"

namespace lumbra {

struct PairingOffer;

// The relay address a fresh state starts with: the setting "LUMBRA_RELAY_URL"
// from the environment when it names one, else the Lumbra relay service. It
// holds no secret.
std::string defaultRelayURL();

// Everything the agent keeps about Remote Control between runs, stored in
// "remote.json" beside the workspace file. A paired phone's token is never
// kept: the phone is recognised by digests of it. Used on the main thread only.
struct RemoteState {
    // How long a pairing offer stays valid.
    static constexpr double offerLifetime = 600;

    // A fresh state: off, the default relay, new relay credentials and key, no
    // phones.
    RemoteState();

    bool enabled = false;
    std::string relayURL;
    std::string relayID;      // "r_" and 32 lowercase hex digits
    std::string relaySecret;  // 64 lowercase hex digits
    std::string privateKey;   // Base64 of the raw 32-byte X25519 private key
    std::vector<PairedPhone> phones;
    std::optional<std::string> offerSecret;
    std::optional<Date> offerExpires;

    friend bool operator==(const RemoteState&, const RemoteState&) = default;

    // "remote.json" in the folder of the workspace file. Creates nothing.
    static std::filesystem::path fileURL();
    // Never fails: a file that can't be read or decoded gives a fresh state (and
    // is left as it is; RemoteStateFile keeps it before a save replaces it).
    static RemoteState load(const std::filesystem::path& path);
    // The state in the text of a remote state file; nothing when it holds none.
    static std::optional<RemoteState> read(std::string_view text);
    // Atomically, owner-only (0600) from the first byte. Throws
    // std::runtime_error.
    void save(const std::filesystem::path& path) const;

    // The digests of the access codes the relay may admit: every phone's, then
    // the offer's while it is valid.
    std::vector<std::string> accessList(Date now) const;

    struct Pairing {
        PairedPhone phone;
        std::string token;  // sent once, to the phone alone
    };
    // Pairs a phone that presents the valid offer's secret, using the offer up.
    // Nothing (and no change) for no offer, an expired one or a wrong secret.
    std::optional<Pairing> pair(std::string_view secret, std::string_view name, Date now);
    // The paired phone that holds `token`.
    std::optional<PairedPhone> phoneForToken(std::string_view token) const;

    // Base64 of the raw public key of `privateKey`; empty when that is no valid
    // key.
    std::string macKey() const;

    // Replaces any stored offer by a new one, valid for `offerLifetime` from
    // `now`.
    PairingOffer newOffer(const std::string& macName, Date now);
    // The pairing link of the stored offer, with `secret` as its secret, while
    // the offer is valid.
    std::optional<std::string> offerURL(const std::string& secret, const std::string& macName, Date now) const;

private:
    struct Blank {};
    explicit RemoteState(Blank) {}
    bool offerValid(Date now) const { return offerSecret && offerExpires && *offerExpires > now; }
    friend struct Codec<RemoteState>;
};

// Dates follow the style; the file uses `fileCoding`.
template <>
struct Codec<RemoteState> {
    static JSONValue encode(const RemoteState& state, const CodingStyle& style);
    static RemoteState decode(const JSONValue& json, const CodingStyle& style);
};

}  // namespace lumbra
