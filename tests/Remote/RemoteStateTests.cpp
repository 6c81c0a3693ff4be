/*
 * Checks the stored state of remote access: fresh credentials, the file it is kept in, the
 * one-time pairing offer and the access list. Time is passed in as an argument, so expiry is
 * tested with fixed dates and no waiting. An offer comes from newOffer and is used up by pair,
 * which adds a phone and returns its token; until it is used or expires, it stands behind the
 * phones in accessList.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "Remote/PairingOffer.h"
#include "Remote/RelayAccess.h"
#include "Remote/RemoteState.h"
#include "Remote/X25519Key.h"
#include "Support/JSONValue.h"
#include "common/TestSupport.h"

using namespace lumbra;
using namespace lumbra::test;

namespace {

// An empty text passes as well, so callers check the length too.
bool isLowerHex(const std::string& text) { return text.find_first_not_of("0123456789abcdef") == std::string::npos; }

// The tests add seconds to this fixed moment: an offer made here is good at now.adding(599) and
// refused at now.adding(600).
const Date now = Date::sinceReference(800000000);

// A state with an offer made at `now`.
RemoteState offering(std::string* secret = nullptr) {
    RemoteState state;
    auto offer = state.newOffer("Mac", now);
    if (secret) *secret = offer.secret;
    return state;
}

}  // namespace

TEST(RemoteStateTests, FreshStateIsOffWithNewCredentials) {
    // The variable overrides the default relay, so it is unset first; a value from the surrounding
    // shell would otherwise decide the result.
    ScopedEnv relay("LUMBRA_RELAY_URL", std::nullopt);
    RemoteState a, b;
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(a.relayURL, defaultRelayURL());
    EXPECT_EQ(a.relayURL.rfind("wss://", 0), 0u);
    // 34 is "r_" and 32 hex digits, which stand for 16 bytes. The 64 digits of the secret stand
    // for 32.
    EXPECT_EQ(a.relayID.size(), 34u);
    EXPECT_EQ(a.relayID.substr(0, 2), "r_");
    EXPECT_TRUE(isLowerHex(a.relayID.substr(2)));
    EXPECT_EQ(a.relaySecret.size(), 64u);
    EXPECT_TRUE(isLowerHex(a.relaySecret));
    // 32 raw bytes make 44 Base64 characters: 30 bytes give 40, and the last two give four more
    // with padding.
    EXPECT_EQ(a.privateKey.size(), 44u);
    EXPECT_EQ(a.macKey().size(), 44u);
    EXPECT_TRUE(a.phones.empty());
    EXPECT_FALSE(a.offerSecret || a.offerExpires);
    EXPECT_NE(a.relayID, b.relayID);
    EXPECT_NE(a.relaySecret, b.relaySecret);
    EXPECT_NE(a.privateKey, b.privateKey);

    ScopedEnv custom("LUMBRA_RELAY_URL", "wss://relay.example.test/");
    EXPECT_EQ(RemoteState().relayURL, "wss://relay.example.test/");
}

TEST(RemoteStateTests, MacKeyIsThePublicHalfOfThePrivateKey) {
    RemoteState state;
    auto key = X25519Key::fromRaw(*Base64::decode(state.privateKey));
    ASSERT_TRUE(key);
    EXPECT_EQ(state.macKey(), Base64::encode(key->publicKey()));
    // A key of 31 or 33 bytes, or text that isn't Base64, gives an empty public key; macKey
    // neither throws nor replaces what is stored.
    for (std::string bad :
         {Base64::encode(Bytes(31, 1)), Base64::encode(Bytes(33, 1)), std::string("not base64"), std::string()}) {
        state.privateKey = bad;
        EXPECT_EQ(state.macKey(), "");
        EXPECT_EQ(state.privateKey, bad);
    }
}

TEST(RemoteStateTests, SaveAndLoadRoundTrip) {
    IsolatedHome home;
    auto path = RemoteState::fileURL();
    EXPECT_EQ(path, home.dataHome() / "Lumbra" / "remote.json");

    std::string secret;
    RemoteState state = offering(&secret);
    state.enabled = true;
    state.offerExpires = Date::sinceReference(800000600.75);
    state.pair("wrong", "x", now);
    // Pairing clears the offer, so the phone is made in a second state and copied over. That way
    // the saved file holds both an offer and a phone. From here on, `secret` belongs to the second
    // offer.
    RemoteState paired = offering(&secret);
    auto pairing = paired.pair(secret, "Ana's phone / ✓", Date::sinceReference(800000001.5));
    ASSERT_TRUE(pairing);
    state.phones = paired.phones;
    state.save(path);

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The data folder it made is private, as every maker of it makes it.
    ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    RemoteState loaded = RemoteState::load(path);
    // The file keeps whole seconds and cuts the fraction without rounding: 800000600.75 comes back
    // as 800000600.
    RemoteState expected = state;
    expected.offerExpires = Date::sinceReference(800000600);
    expected.phones[0].pairedAt = Date::sinceReference(800000001);
    EXPECT_EQ(loaded, expected);

    // Sorted keys, pretty-printed, ISO 8601 dates.
    std::string text = readFile(path);
    std::vector<std::string> keys = {"\"enabled\"",    "\"offerExpires\"", "\"offerSecret\"", "\"phones\"",
                                     "\"accessHash\"", "\"id\"",           "\"name\"",        "\"pairedAt\"",
                                     "\"tokenHash\"",  "\"privateKey\"",   "\"relayID\"",     "\"relaySecret\"",
                                     "\"relayURL\""};
    // Each search starts where the last key was found, so a key written too early is missed. A
    // phone's keys come between "phones" and "privateKey" because they are nested there.
    std::size_t position = 0;
    for (const auto& key : keys) {
        auto found = text.find(key, position);
        ASSERT_NE(found, std::string::npos) << key;
        position = found;
    }
    EXPECT_NE(text.find("\n  \"enabled\": true"), std::string::npos);
    EXPECT_NE(text.find(Date::sinceReference(800000600).iso8601()), std::string::npos);
    EXPECT_EQ(Date::sinceReference(800000600).iso8601().back(), 'Z');

    // Replacing keeps the mode; a state without an offer writes no offer keys.
    loaded.offerSecret.reset();
    loaded.offerExpires.reset();
    loaded.save(path);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path).find("offer"), std::string::npos);
    EXPECT_EQ(RemoteState::load(path), loaded);
}

TEST(RemoteStateTests, DamagedFilesLoadFresh) {
    TempDir dir;
    auto path = dir / "remote.json";
    RemoteState stored;
    stored.enabled = true;
    // The damaged variants start from this valid form, so each has only its one change to blame.
    JSONValue good = encode(stored, fileCoding);

    auto variant = [&](std::string_view key, std::optional<JSONValue> value) {
        JSONValue copy = good;
        if (value)
            copy.mutableObject()->insert_or_assign(std::string(key), *value);
        else
            copy.mutableObject()->erase(std::string(key));
        return copy.pretty();
    };
    // Extra keys are ignored, and gone after the next save.
    writeFile(path, variant("extra", JSONValue("kept?")));
    RemoteState loaded = RemoteState::load(path);
    EXPECT_EQ(loaded, stored);
    loaded.save(path);
    EXPECT_EQ(readFile(path).find("extra"), std::string::npos);

    std::vector<std::string> damaged = {
        variant("phones", std::nullopt),
        variant("enabled", JSONValue("true")),
        variant("relayID", std::nullopt),
        variant("offerExpires", JSONValue(800000000.0)),
        variant("offerExpires", JSONValue("yesterday")),
        variant("phones", JSONValue::array({JSONValue::object({{"id", "A"}, {"name", "n"}})})),
        "not json",
        "[]",
        "",
    };
    for (const auto& text : damaged) {
        writeFile(path, text);
        RemoteState fresh = RemoteState::load(path);
        EXPECT_FALSE(fresh.enabled) << text;
        // A different relay ID shows that the state is new as a whole; the readable parts of a
        // damaged file are not kept.
        EXPECT_NE(fresh.relayID, stored.relayID) << text;
        EXPECT_EQ(readFile(path), text) << "loading never writes";
    }
    EXPECT_FALSE(RemoteState::load(dir / "missing.json").enabled);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.json"));
}

TEST(RemoteStateTests, SaveReportsFailure) {
    TempDir dir;
    writeFile(dir / "file", "x");
    // A plain file stands where the folder would have to be, so this save must throw. The next one
    // shows that absent parent folders are made.
    EXPECT_THROW(RemoteState().save(dir / "file" / "remote.json"), std::runtime_error);
    RemoteState().save(dir / "new" / "folder" / "remote.json");
    EXPECT_TRUE(std::filesystem::exists(dir / "new" / "folder" / "remote.json"));
}

TEST(RemoteStateTests, PairingUsesTheOfferOnce) {
    std::string secret;
    RemoteState state = offering(&secret);
    RemoteState before = state;

    // Refusals change nothing: wrong secret, other case, a prefix, at or after expiry.
    std::string upper = secret;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A secret without lower-case letters would equal its upper-case form and pair, so that row
    // then uses the secret with a character added. The last two rows have the right secret, too
    // late: expiry at 600 seconds is already outside the valid time.
    for (const auto& [tried, when] :
         std::vector<std::pair<std::string, Date>>{{"wrong", now},
                                                   {upper == secret ? secret + "x" : upper, now},
                                                   {secret.substr(0, 21), now},
                                                   {secret + " ", now},
                                                   {secret, now.adding(600)},
                                                   {secret, now.adding(601)}}) {
        EXPECT_FALSE(state.pair(tried, "phone", when)) << tried;
        EXPECT_EQ(state, before);
    }

    auto first = state.pair(secret, "Phone", now.adding(599));
    ASSERT_TRUE(first);
    EXPECT_FALSE(state.offerSecret || state.offerExpires);
    // At 599 seconds the offer would still be valid, so this refusal comes from its having been
    // used.
    EXPECT_FALSE(state.pair(secret, "Phone", now.adding(599)));
    EXPECT_EQ(first->token.size(), 68u);
    EXPECT_EQ(first->token.substr(0, 4), "lbt_");
    EXPECT_TRUE(isLowerHex(first->token.substr(4)));
    EXPECT_TRUE(UUID::parse(first->phone.id));
    EXPECT_EQ(first->phone.name, "Phone");
    EXPECT_EQ(first->phone.pairedAt, now.adding(599));
    // The phone's record keeps two hashes: one of the token, and one of the access code derived
    // from it, which is the one the access list holds.
    EXPECT_EQ(first->phone.tokenHash, RelayAccess::hash(first->token));
    EXPECT_EQ(first->phone.accessHash, RelayAccess::hash(RelayAccess::code(first->token)));
    ASSERT_EQ(state.phones.size(), 1u);
    EXPECT_EQ(state.phones[0], first->phone);

    // Same name again: both kept, told apart by id and token.
    state.newOffer("Mac", now);
    auto second = state.pair(*state.offerSecret, "Phone", now);
    ASSERT_TRUE(second);
    EXPECT_NE(second->phone.id, first->phone.id);
    EXPECT_NE(second->token, first->token);
    EXPECT_EQ(state.phones.size(), 2u);

    EXPECT_EQ(state.phoneForToken(first->token), first->phone);
    EXPECT_EQ(state.phoneForToken(second->token), second->phone);
    // A well-formed but unknown token finds no phone, and neither does a stored hash, so what the
    // file holds doesn't serve as a token.
    EXPECT_FALSE(state.phoneForToken("lbt_" + std::string(64, '0')));
    EXPECT_FALSE(state.phoneForToken(first->phone.tokenHash));
}

TEST(RemoteStateTests, AccessListHoldsPhonesThenTheValidOffer) {
    RemoteState state;
    EXPECT_TRUE(state.accessList(now).empty());
    for (int i = 0; i < 2; ++i) {
        state.newOffer("Mac", now);
        ASSERT_TRUE(state.pair(*state.offerSecret, "p", now));
    }
    std::string secret = state.newOffer("Mac", now).secret;
    // Phones come first in their stored order. The offer is listed in the same form as a phone's
    // accessHash, as the hash of the code derived from its secret.
    std::vector<std::string> expected = {state.phones[0].accessHash, state.phones[1].accessHash,
                                         RelayAccess::hash(RelayAccess::code(secret))};
    // 599.9 and 600 seconds stand on either side of the expiry: the offer drops out of the list,
    // while the phones stay however late it gets.
    EXPECT_EQ(state.accessList(now.adding(599.9)), expected);
    expected.pop_back();
    EXPECT_EQ(state.accessList(now.adding(600)), expected);
    EXPECT_EQ(state.accessList(now.adding(10000)), expected);
    EXPECT_TRUE(state.offerSecret.has_value()) << "an expired offer stays stored";
}
