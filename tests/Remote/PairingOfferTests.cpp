/*
 * Checks how a pairing offer is created, written as a link and read back. RemoteState holds one
 * offer with its expiry: newOffer replaces it, pair uses it up, and offerURL gives a link only
 * while it is valid. PairingOffer's url and parse must undo each other, even for names and keys
 * with characters that mean something in a query. The current time is always passed in, so expiry
 * is tested without waiting.
 */
#include <gtest/gtest.h>

#include "Remote/PairingOffer.h"
#include "Remote/RemoteState.h"
#include "Remote/X25519Key.h"

using namespace lumbra;

namespace {

const Date now = Date::sinceReference(800000000);

// A state whose Mac key's Base64 holds "+", so the link must escape it.
RemoteState stateWithPlusInKey() {
    // Each new state has its own key, and about half of all keys contain a plus, so the search
    // ends after a few tries. Running out throws, because a key without a plus would leave the
    // escaping untested.
    for (int attempt = 0; attempt < 500; ++attempt) {
        RemoteState state;
        if (state.macKey().find('+') != std::string::npos) return state;
    }
    throw std::runtime_error("no key with a plus in 500 tries");
}

// The name's "&" and spaces and the relay address's own "?" and "=" would break the query apart if
// they weren't escaped.
PairingOffer sample() {
    return PairingOffer{"Ana's Mac & Co — Zürich", Base64::encode(X25519Key::generate().publicKey()),
                        "abcDEF-_0123456789abcd", "wss://relay.example.test/path?x=1", "r_" + std::string(32, 'a')};
}

std::string link(std::string_view query) { return std::string(pairingLinkPrefix) + std::string(query); }

}  // namespace

TEST(PairingOfferTests, NewOfferReplacesTheStoredOne) {
    RemoteState state;
    auto first = state.newOffer("Mac", now);
    EXPECT_EQ(first.secret.size(), 22u);
    EXPECT_EQ(first.secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(state.offerSecret, first.secret);
    EXPECT_EQ(state.offerExpires, now.adding(600));
    EXPECT_EQ(first, (PairingOffer{"Mac", state.macKey(), first.secret, state.relayURL, state.relayID}));

    auto second = state.newOffer("Mac", now.adding(5));
    EXPECT_NE(second.secret, first.secret);
    // The 600 seconds count from the latest offer: made at 5, it ends at 605.
    EXPECT_EQ(state.offerExpires, now.adding(605));
    // The first secret is refused although its own 600 seconds aren't over, since only the newest
    // offer counts. This failed attempt doesn't use up the second one.
    EXPECT_FALSE(state.pair(first.secret, "p", now.adding(6)));
    EXPECT_TRUE(state.pair(second.secret, "p", now.adding(6)));
}

TEST(PairingOfferTests, LinkRoundTrips) {
    RemoteState state = stateWithPlusInKey();
    PairingOffer offer = state.newOffer("Ana's Mac & Co — Zürich", now);
    std::string url = offer.url();
    std::string query = url.substr(pairingLinkPrefix.size());
    EXPECT_EQ(url.substr(0, pairingLinkPrefix.size()), pairingLinkPrefix);
    EXPECT_EQ(query.find('+'), std::string::npos);
    EXPECT_EQ(query.find(' '), std::string::npos);
    EXPECT_NE(query.find("%2B"), std::string::npos);
    std::vector<std::string> order = {"v=1&", "&n=", "&k=", "&s=", "&r=", "&ri="};
    std::size_t position = 0;
    for (const auto& item : order) {
        auto found = query.find(item, position);
        ASSERT_NE(found, std::string::npos) << item;
        // Stepping one character past the match lets neighbours share an "&": "v=1&" is found at
        // 0, and the search from 1 finds "&n=" at 3.
        position = found + 1;
    }
    EXPECT_EQ(query.rfind("v=1&", 0), 0u);
    EXPECT_EQ(PairingOffer::parse(url), offer);

    PairingOffer other = sample();
    EXPECT_EQ(PairingOffer::parse(other.url()), other);
    EXPECT_EQ(PairingOffer::parse("  \n\t" + other.url() + "\r\n "), other);
}

TEST(PairingOfferTests, ParseRules) {
    PairingOffer offer = sample();
    std::string base = offer.url();
    std::string query = base.substr(pairingLinkPrefix.size());
    std::string k = "k=" + offer.macKey;  // raw "+" stays "+"

    // The prefix in capitals is accepted; the values keep their case.
    auto upper = PairingOffer::parse("LUMBRA://PAIR?" + query);
    ASSERT_TRUE(upper);
    EXPECT_EQ(*upper, offer);

    auto read = [](const std::string& query) { return PairingOffer::parse(link(query)); };
    auto minimal = [&](const std::string& extra) { return "v=1&n=Mac&" + k + "&s=sec&r=wss://relay&ri=r_1" + extra; };
    ASSERT_TRUE(read(minimal("")));
    EXPECT_EQ(read(minimal(""))->macKey, offer.macKey);
    // Name, relay and id may be empty as long as they are present; an empty secret is refused in
    // the list below.
    EXPECT_EQ(read("v=1&n=&" + k + "&s=x&r=&ri=")->macName, "");
    // Of two items with the same name the last one counts, and unknown names are skipped. Names
    // are case-sensitive, so "N" below is just another unknown one.
    EXPECT_EQ(read(minimal("&n=Later&other=1"))->macName, "Later");
    EXPECT_EQ(read(minimal("&N=ignored"))->macName, "Mac");

    std::string k31 = "k=" + Base64::encode(Bytes(31, 1)), k33 = "k=" + Base64::encode(Bytes(33, 1));
    // The version is compared as text, so "1.0" fails here, and the key must decode to exactly 32
    // bytes.
    for (std::string bad : std::vector<std::string>{
             minimal("&n"),                           // a later item without "=" removes the name
             "v=2&n=Mac&" + k + "&s=s&r=r&ri=ri",     //
             "v=1.0&n=Mac&" + k + "&s=s&r=r&ri=ri",   //
             "n=Mac&" + k + "&s=s&r=r&ri=ri",         //
             "v=1&n=Mac&" + k + "&s=s&r=r",           // no "ri"
             "v=1&n=Mac&" + k + "&s=&r=r&ri=ri",      // empty secret
             "v=1&n=Mac&" + k31 + "&s=s&r=r&ri=ri",   //
             "v=1&n=Mac&" + k33 + "&s=s&r=r&ri=ri",   //
             "v=1&n=Mac&k=not-base64&s=s&r=r&ri=ri",  //
             "v=1&n=Mac&" + k + "&s=s&r=r&ri=ri&ri",  //
             "v=1&n=M ac&" + k + "&s=s&r=r&ri=ri",    // not a URL query
             "v=1&n=M%zzac&" + k + "&s=s&r=r&ri=ri",  //
             "v=1&n=%FF&" + k + "&s=s&r=r&ri=ri",     // no UTF-8
         })
        EXPECT_FALSE(read(bad)) << bad;
    EXPECT_FALSE(PairingOffer::parse("lumbra://pairing?" + query));
    EXPECT_FALSE(PairingOffer::parse("https://example.test/?" + query));
    EXPECT_FALSE(PairingOffer::parse(""));
}

TEST(PairingOfferTests, OfferURLOnlyWhileValid) {
    RemoteState state;
    std::string secret = state.newOffer("Mac", now).secret;
    // The link carries the name given here, not the one the offer was made with. The offer is good
    // at 599 seconds and over at exactly 600.
    auto url = state.offerURL(secret, "My Mac", now.adding(599));
    ASSERT_TRUE(url);
    auto parsed = PairingOffer::parse(*url);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (PairingOffer{"My Mac", state.macKey(), secret, state.relayURL, state.relayID}));
    EXPECT_FALSE(state.offerURL(secret, "My Mac", now.adding(600)));
    EXPECT_FALSE(state.offerURL(secret, "My Mac", now.adding(601)));

    ASSERT_TRUE(state.pair(secret, "p", now));
    // Pairing has used the offer up, so there is no link even at a time well before the expiry.
    EXPECT_FALSE(state.offerURL(secret, "My Mac", now));

    // An unreadable private key still makes a link, which the reader refuses.
    state.privateKey = "broken";
    secret = state.newOffer("Mac", now).secret;
    url = state.offerURL(secret, "Mac", now);
    ASSERT_TRUE(url);
    EXPECT_FALSE(PairingOffer::parse(*url));
}
