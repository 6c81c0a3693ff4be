/*
 * Checks the cryptographic primitives against known answers, then the session built on them. A
 * phone makes a handshake from the Mac's static public key, the Mac responds to its hello, and
 * finish turns the answer into the phone's session. From then on each side seals with one key and
 * opens with the other, and a counter per direction supplies the nonce without being sent along.
 * Texts must therefore be opened in the order they were sealed, and several tests probe what
 * happens when the order, the keys or the bytes are wrong.
 */
#include <gtest/gtest.h>

#include <set>

#include "Remote/Crypto.h"
#include "Remote/E2ESession.h"
#include "Agent/AgentRequest.h"
#include "Remote/RelayAccess.h"
#include "Support/JSONValue.h"
#include "common/TestSupport.h"

using namespace lumbra;

namespace {

// Reads two digits at a time and ignores an odd last one: "0fa" gives the single byte 0x0f. A pair
// that is no number, such as "zz", makes std::stoi throw.
Bytes fromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A phone and a Mac that have completed the handshake.
struct Pair {
    X25519Key macStatic = X25519Key::generate();
    E2ESession phone;
    E2ESession mac;

    // The order is fixed: the Mac can respond only to a finished hello, and the phone can finish
    // only with the Mac's answer. All three keys are generated anew, so two Pairs don't share
    // session keys.
    Pair() {
        auto handshake = E2ESession::Handshake::make(Base64::encode(macStatic.publicKey()), X25519Key::generate());
        auto response = E2ESession::respond(handshake.hello(), macStatic, X25519Key::generate());
        mac = response.session;
        phone = handshake.finish(response.answer);
    }
};

// Runs the action and returns the reason its E2ESession::Error carries; an exception of another
// type passes through to the test framework.
E2ESession::Failure failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E2ESession::Error& error) {
        return error.failure;
    }
    // The test is marked as failed here because the badKey returned below is only a filler: a
    // caller that expects badKey would otherwise pass although nothing was thrown.
    ADD_FAILURE() << "no E2ESession::Error thrown";
    return E2ESession::Failure::badKey;
}

}  // namespace

TEST(CryptoTests, KnownAnswers) {
    EXPECT_EQ(hexString(crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexString(crypto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // RFC 4231 test case 2.
    EXPECT_EQ(hexString(crypto::hmacSHA256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 5869 test case 1.
    EXPECT_EQ(hexString(crypto::hkdfSHA256(Bytes(22, 0x0b), fromHex("000102030405060708090a0b0c"),
                                           text(fromHex("f0f1f2f3f4f5f6f7f8f9")), 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34"
              "007208d5b887185865");
    // RFC 7748 section 6.1.
    auto alice = X25519Key::fromRaw(fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    ASSERT_TRUE(alice);
    EXPECT_EQ(hexString(alice->publicKey()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    auto shared = alice->agree(fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(hexString(*shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_FALSE(alice->agree(Bytes(32, 0)));  // a low-order point
    // Wrong lengths give no result rather than being padded or cut: 31 bytes for the other side's
    // key, 33 for a raw private key.
    EXPECT_FALSE(alice->agree(Bytes(31, 9)));
    EXPECT_FALSE(X25519Key::fromRaw(Bytes(33, 1)));
}

TEST(CryptoTests, ChaChaPolyWithoutAssociatedData) {
    // Key and nonce of RFC 8439 section 2.8.2; the ciphertext matches its
    // keystream, the tag differs from the RFC's because no associated data is
    // authenticated here.
    SymmetricKey key;
    auto keyBytes = fromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    std::array<std::uint8_t, 12> nonce{0x07, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
    auto sealed = crypto::chachaSeal(key, nonce, "Ladies");
    ASSERT_TRUE(sealed);
    // Six bytes of ciphertext, as many as "Ladies" has, then the 16-byte tag: 22 bytes or 44 hex
    // digits. An empty text, below, leaves the tag alone.
    EXPECT_EQ(hexString(*sealed), "d31a8d34648e318d4bb8380fd1480b9c5bfe77fa029a");
    auto empty = crypto::chachaSeal(key, nonce, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(hexString(*empty), "a0784d7a4716f3feb4f64e7f4b39bf04");

    std::string opened(sealed->begin(), sealed->end());
    // Opening works in place: the buffer is overwritten and the plain text's length returned, so
    // each attempt needs a copy of its own and must cut it to that length.
    auto length = crypto::chachaOpen(key, nonce, opened);
    ASSERT_TRUE(length);
    EXPECT_EQ(opened.substr(0, *length), "Ladies");
    std::string tampered(sealed->begin(), sealed->end());
    tampered[0] ^= 1;
    EXPECT_FALSE(crypto::chachaOpen(key, nonce, tampered));
    // After a failed check the whole buffer is zeroed, tag included, so a caller can't go on to
    // use text that was never authenticated.
    EXPECT_EQ(tampered, std::string(tampered.size(), '\0'));
    // One byte less than a tag, so there is nothing that could be checked.
    std::string tooShort(15, '\0');
    EXPECT_FALSE(crypto::chachaOpen(key, nonce, tooShort));
}

TEST(CryptoTests, RandomBytesAndHex) {
    EXPECT_TRUE(randomBytes(0).empty());
    EXPECT_EQ(randomBytes(16).size(), 16u);
    EXPECT_NE(randomBytes(32), randomBytes(32));
    EXPECT_EQ(hexString(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(hexString(Bytes{}), "");
    EXPECT_TRUE(crypto::equalSecrets("abc", "abc"));
    EXPECT_TRUE(crypto::equalSecrets("", ""));
    EXPECT_FALSE(crypto::equalSecrets("abc", "abd"));
    EXPECT_FALSE(crypto::equalSecrets("abc", "abcd"));
}

TEST(RelayAccessTests, CodesAndHashes) {
    EXPECT_EQ(RelayAccess::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto code = RelayAccess::code("secret");
    EXPECT_EQ(code.size(), 64u);
    EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(code, RelayAccess::code("secret"));
    EXPECT_NE(code, RelayAccess::code("Secret"));
    EXPECT_NE(code, RelayAccess::code(""));
    // The code is a fixed label authenticated with the secret as the HMAC key, whereas hash above
    // is plain SHA-256 of its input. Changing the label changes the code of every secret.
    EXPECT_EQ(code, hexString(crypto::hmacSHA256("secret", "lumbra-relay-access-v01")));
}

TEST(E2ESessionTests, HandshakeAgreesOnCrossedKeys) {
    for (int i = 0; i < 4; ++i) {
        Pair pair;
        EXPECT_EQ(pair.phone.sealKey, pair.mac.openKey);
        EXPECT_EQ(pair.phone.openKey, pair.mac.sealKey);
        // The directions need different keys because both counters start at 0: with one shared
        // key, the first text of each side would use the same key and nonce.
        EXPECT_NE(pair.phone.sealKey, pair.phone.openKey);
        EXPECT_EQ(pair.phone.sent + pair.phone.received + pair.mac.sent + pair.mac.received, 0u);
    }
}

TEST(E2ESessionTests, HelloIsCompactSortedAndUnescaped) {
    // Search for a key whose Base64 holds "/", so the unescaped form is
    // exercised.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // About half of all random keys have a slash in their Base64, so 200 tries without one are
        // practically impossible. The exact text is compared on each try, with or without a slash.
        auto key = X25519Key::generate();
        auto handshake = E2ESession::Handshake::make(Base64::encode(X25519Key::generate().publicKey()), key);
        std::string hello = handshake.hello();
        std::string expected = "{\"e\":\"" + Base64::encode(key.publicKey()) + "\",\"e2e\":1}";
        ASSERT_EQ(hello, expected);
        // The fixed parts take 6 and 10 characters and the Base64 of a 32-byte key takes 44, which
        // makes 60.
        ASSERT_EQ(hello.size(), 60u);
        if (expected.find('/') != std::string::npos) return;
    }
    FAIL() << "no key with a slash in 200 tries";
}

TEST(E2ESessionTests, BadMacKeys) {
    // The last key is a proper one followed by a line break: the Base64 is read strictly, and
    // nothing is trimmed.
    for (std::string key :
         std::vector<std::string>{"", "not base64", Base64::encode(Bytes(31, 7)), Base64::encode(Bytes(33, 7)),
                                  Base64::encode(X25519Key::generate().publicKey()) + "\n"})
        EXPECT_EQ(failureOf([&] { E2ESession::Handshake::make(key, X25519Key::generate()); }),
                  E2ESession::Failure::badKey)
            << key;
}

TEST(E2ESessionTests, HandshakeReadingRules) {
    auto macStatic = X25519Key::generate();
    std::string e = Base64::encode(X25519Key::generate().publicKey());
    auto respondTo = [&](const std::string& hello) {
        return E2ESession::respond(hello, macStatic, X25519Key::generate());
    };
    // The version acts as if its fraction were cut off: 1.5 and 1.0 pass as 1, while 0.9 in the
    // list below fails as 0 would. Member order and additional members don't matter.
    for (std::string good : std::vector<std::string>{
             "{\"e\":\"" + e + "\",\"e2e\":1}", "{\"e2e\":1.5,\"e\":\"" + e + "\"}",
             "{\"e\":\"" + e + "\",\"e2e\":1,\"extra\":[1,2]}", "{\"e\":\"" + e + "\",\"e2e\":1.0}"})
        EXPECT_NO_THROW(respondTo(good)) << good;

    std::vector<std::string> bad = {
        "{\"e\":\"" + e + "\",\"e2e\":2}",
        "{\"e\":\"" + e + "\",\"e2e\":0}",
        "{\"e\":\"" + e + "\",\"e2e\":0.9}",
        "{\"e\":\"" + e + "\",\"e2e\":\"1\"}",
        "{\"e\":\"" + e + "\",\"e2e\":true}",
        "{\"e\":\"" + e + "\"}",
        "{\"e\":\"" + e + "\",\"e2e\":1e300}",
        "[{\"e\":\"" + e + "\",\"e2e\":1}]",
        "{\"e2e\":1}",
        "{\"e\":5,\"e2e\":1}",
        "{\"e\":\"" + Base64::encode(Bytes(31, 9)) + "\",\"e2e\":1}",
        "{\"e\":\"" + Base64::encode(Bytes(33, 9)) + "\",\"e2e\":1}",
        "{\"e\":\"" + e.substr(0, 20) + "\\n" + e.substr(20) + "\",\"e2e\":1}",
        "{\"e\":\"" + Base64::encode(Bytes(32, 0)) + "\",\"e2e\":1}",  // agreement with a low-order point fails
        "not json",
        "",
        // Legal, but of more values than a request on the agent socket may hold.
        "{\"e\":\"" + e + "\",\"e2e\":1,\"pad\":[" + test::zeros(lumbra::AgentRequest::valueLimit) + "]}"};
    // Only the first 200 characters are printed, since the padded case would fill the log with
    // zeros.
    for (const auto& hello : bad)
        EXPECT_EQ(failureOf([&] { respondTo(hello); }), E2ESession::Failure::badHandshake) << hello.substr(0, 200);

    // finish reads an answer by the rules respond applies to a hello, so one list serves both
    // sides.
    auto handshake = E2ESession::Handshake::make(Base64::encode(macStatic.publicKey()), X25519Key::generate());
    for (const auto& answer : bad)
        EXPECT_EQ(failureOf([&] { handshake.finish(answer); }), E2ESession::Failure::badHandshake) << answer.substr(0, 200);
}

TEST(E2ESessionTests, AnswerFromAnotherMacKeyDoesNotMatch) {
    // A relay that answers with its own keys can't make the phone agree with the
    // real Mac.
    auto realMac = X25519Key::generate();
    auto handshake = E2ESession::Handshake::make(Base64::encode(realMac.publicKey()), X25519Key::generate());
    auto forged = E2ESession::respond(handshake.hello(), X25519Key::generate(), X25519Key::generate());
    // finish itself doesn't notice the wrong static key, as the answer is well formed. The
    // mismatch shows only in the derived keys, and so in the first text that fails to open.
    auto phone = handshake.finish(forged.answer);
    EXPECT_NE(phone.openKey, forged.session.sealKey);
    EXPECT_EQ(failureOf([&] { phone.open(forged.session.seal("hi")); }), E2ESession::Failure::openFailed);
}

TEST(E2ESessionTests, SealAndOpenBothWays) {
    Pair pair;
    // The last text contains a zero byte and needs its explicit length of 3; built from the
    // literal alone it would end after the "a".
    for (std::string message :
         std::vector<std::string>{"{\"hello\":{}}", "", "ünïcödé ✓ \xF0\x9F\x98\x80", std::string(70000, 'x'),
                                  std::string("a\0b", 3)}) {
        std::string sealed = pair.phone.seal(message);
        // Sealing adds just the 16-byte tag. The nonce isn't part of the text, because the
        // receiver derives it from its own counter.
        EXPECT_EQ(Base64::decode(sealed)->size(), message.size() + 16);
        EXPECT_EQ(pair.mac.open(sealed), message);
        EXPECT_EQ(pair.phone.open(pair.mac.seal(message)), message);
    }
    EXPECT_EQ(pair.phone.sent, 5u);
    EXPECT_EQ(pair.mac.received, 5u);
    EXPECT_EQ(pair.mac.sent, 5u);
    EXPECT_EQ(pair.phone.received, 5u);

    Pair fresh;
    std::string empty = fresh.phone.seal("");
    // Sixteen bytes of tag become 24 characters of Base64, the shortest sealed text there is.
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(fresh.mac.open(empty), "");
}

TEST(E2ESessionTests, SealedTextsNeverRepeat) {
    Pair a, b;
    // The set would merge equal texts. The four differ by counter (0 and 1 on one phone), by
    // session, and by direction, though the message is the same.
    std::set<std::string> seen = {a.phone.seal("same"), a.phone.seal("same"), b.phone.seal("same"), a.mac.seal("same")};
    EXPECT_EQ(seen.size(), 4u);
}

TEST(E2ESessionTests, RejectsMalformedAndTamperedWithoutMovingTheCounter) {
    Pair pair;
    std::string good = pair.phone.seal("payload");
    auto bytes = *Base64::decode(good);
    // Flips the top bit of one byte: index 0 hits the ciphertext, the last index hits the tag, and
    // either must fail the check.
    auto flipped = [&](std::size_t index) {
        auto copy = bytes;
        copy[index] ^= 0x80;
        return Base64::encode(copy);
    };
    std::vector<std::string> bad = {
        Base64::encode(Bytes(15, 1)),
        Base64::encode(Bytes(16, 1)),
        "",
        "@@@@",
        good.substr(0, 8) + "\n" + good.substr(8),
        good + " ",
        flipped(0),
        flipped(bytes.size() - 1),
        Base64::encode(Bytes(bytes.begin(), bytes.end() - 1)),
    };
    for (const auto& sealed : bad) {
        EXPECT_EQ(failureOf([&] { pair.mac.open(sealed); }), E2ESession::Failure::openFailed) << sealed;
        EXPECT_EQ(pair.mac.received, 0u);
    }
    // The genuine text still opens after all those failures because none of them moved the
    // counter. If one had, a single bad text would cut off everything that follows.
    EXPECT_EQ(pair.mac.open(good), "payload");

    // Invalid UTF-8 is refused even when it authenticates.
    std::string latin = pair.phone.seal("\xE9t\xE9");
    EXPECT_EQ(failureOf([&] { pair.mac.open(latin); }), E2ESession::Failure::openFailed);
    // The counter moves only after the UTF-8 check too: the phone has sent two texts, while the
    // Mac still counts one.
    EXPECT_EQ(pair.mac.received, 1u);
}

TEST(E2ESessionTests, ReplaysAndReorderingFail) {
    Pair pair;
    // The three are sealed from left to right, so they carry counters 0, 1 and 2.
    std::string m0 = pair.phone.seal("zero"), m1 = pair.phone.seal("one"), m2 = pair.phone.seal("two");

    // The Mac expects counter 0 and m1 was sealed with 1. The failure uses nothing up, so m1 opens
    // later, once m0 has been read.
    EXPECT_EQ(failureOf([&] { pair.mac.open(m1); }), E2ESession::Failure::openFailed);
    EXPECT_EQ(pair.mac.open(m0), "zero");
    EXPECT_EQ(failureOf([&] { pair.mac.open(m0); }),
              E2ESession::Failure::openFailed);  // replay
    EXPECT_EQ(pair.mac.open(m1), "one");
    EXPECT_EQ(pair.mac.open(m2), "two");

    // A message of the Mac's own direction never opens on the Mac.
    std::string own = pair.mac.seal("echo");
    EXPECT_EQ(failureOf([&] { pair.mac.open(own); }), E2ESession::Failure::openFailed);

    // After a lost message every later one fails.
    Pair lossy;
    lossy.phone.seal("lost");
    std::string after = lossy.phone.seal("after"), later = lossy.phone.seal("later");
    EXPECT_THROW(lossy.mac.open(after), E2ESession::Error);
    // There is no skipping ahead: the Mac keeps waiting for counter 0, while these texts were
    // sealed with 1 and 2.
    EXPECT_THROW(lossy.mac.open(later), E2ESession::Error);
    EXPECT_EQ(lossy.mac.received, 0u);
}

TEST(E2ESessionTests, SpentCountersRefuse) {
    Pair pair;
    pair.phone.sent = std::numeric_limits<std::uint64_t>::max();
    EXPECT_THROW(pair.phone.seal("x"), std::runtime_error);
    // The counter stays at its maximum instead of wrapping to 0, which would use the first nonces
    // again under the same key.
    EXPECT_EQ(pair.phone.sent, std::numeric_limits<std::uint64_t>::max());

    // The last usable nonces work, then the receiving side refuses too.
    Pair edge;
    // Both sides must start from the same value, or the nonces wouldn't match. The text is sealed
    // with the maximum minus 1, after which both counters hold the maximum, a value that serves
    // only as the mark for spent.
    edge.phone.sent = edge.mac.received = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(edge.mac.open(edge.phone.seal("last")), "last");
    EXPECT_EQ(edge.mac.received, std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW(edge.mac.open(Base64::encode(Bytes(16, 0))), E2ESession::Error);
}

TEST(E2ESessionTests, NonceIsFourZerosAndTheBigEndianCounter) {
    Pair pair;
    // Each byte of this counter is different, so a reversed or shifted order would show up in the
    // nonce expected below.
    pair.phone.sent = 0x0102030405060708;
    std::string sealed = pair.phone.seal("n");
    auto expected = crypto::chachaSeal(pair.phone.sealKey, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, "n");
    EXPECT_EQ(sealed, Base64::encode(*expected));
}
