// X25519, HMAC-SHA256 and HKDF against their published vectors, and the refusal of every
// low-order public key Wycheproof lists.

#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/Hashes.h"
#include "crypto/TestKeys.h"
#include "crypto/VectorFile.h"
#include "crypto/X25519.h"

namespace lanchat::crypto {
namespace {

using testing::PairFrom;
using testing::ReadVectors;
using testing::SecretFrom;
using testing::ToHex;

// Copies the first 32 bytes of a vector field into a public key; the field must hold at least that
// many.
PublicKey PublicFrom(const std::vector<std::uint8_t>& bytes) {
    PublicKey key{};
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return key;
}

// A refused agreement appears as "refused", so it compares directly with the expected hex strings.
std::string Hex(const std::optional<SharedSecret>& secret) {
    return secret ? ToHex(secret->View()) : "refused";
}

TEST(X25519Test, Rfc7748ScalarMultiplication) {
    const auto records =
        ReadVectors("x25519-rfc7748.txt", {"COUNT", "ITERATIONS", "ALICE_PRIVATE"});
    int checked = 0;
    for (const auto& record : records) {
        // Only records with INPUT_SCALAR are single multiplications; exactly three of these must
        // be checked.
        if (!record.Has("INPUT_SCALAR")) {
            continue;
        }
        SCOPED_TRACE(record.Text("COUNT"));
        EXPECT_EQ(Hex(Dh(PairFrom(record.Hex("INPUT_SCALAR")), PublicFrom(record.Hex("INPUT_U")))),
                  record.Text("OUTPUT_U"));
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(X25519Test, Rfc7748ThousandIterations) {
    const auto records =
        ReadVectors("x25519-rfc7748.txt", {"COUNT", "ITERATIONS", "ALICE_PRIVATE"});
    const auto iterated = std::find_if(records.begin(), records.end(),
                                       [](const auto& record) { return record.Has("ITERATIONS"); });
    ASSERT_NE(iterated, records.end());
    // Both start as 9 followed by 31 zero bytes, since brace initialisation sets only the first
    // byte.
    PublicKey k{9};
    PublicKey u{9};
    // Each round computes k times u, then moves the old k into u before writing the result into k.
    // Reversing these two steps would feed the new k back as u.
    for (int round = 0; round < std::stoi(iterated->Text("ITERATIONS")); ++round) {
        const std::optional<SharedSecret> next = Dh(KeyPairFrom(PrivateKey(std::span(k))), u);
        ASSERT_TRUE(next);
        u = k;
        std::copy(next->View().begin(), next->View().end(), k.begin());
    }
    EXPECT_EQ(ToHex(k), iterated->Text("OUTPUT_K"));
}

TEST(X25519Test, Rfc7748KeyAgreement) {
    const auto records =
        ReadVectors("x25519-rfc7748.txt", {"COUNT", "ITERATIONS", "ALICE_PRIVATE"});
    const auto example = std::find_if(records.begin(), records.end(), [](const auto& record) {
        return record.Has("ALICE_PRIVATE");
    });
    ASSERT_NE(example, records.end());
    // Each private key must give the published public key, and each direction of agreement must
    // give the same shared value.
    const KeyPair alice = PairFrom(example->Hex("ALICE_PRIVATE"));
    const KeyPair bob = PairFrom(example->Hex("BOB_PRIVATE"));
    EXPECT_EQ(ToHex(alice.publicKey), example->Text("ALICE_PUBLIC"));
    EXPECT_EQ(ToHex(bob.publicKey), example->Text("BOB_PUBLIC"));
    EXPECT_EQ(Hex(Dh(alice, bob.publicKey)), example->Text("SHARED"));
    EXPECT_EQ(Hex(Dh(bob, alice.publicKey)), example->Text("SHARED"));
}

// A zero shared secret is refused; everything else gives Wycheproof's answer.
TEST(X25519Test, WycheproofCasesAndLowOrderKeys) {
    // Sixty-four hex zeros are 32 zero bytes. Records expecting that shared value are expected to
    // be refused.
    const std::string zero(64, '0');
    int refused = 0;
    for (const auto& record : ReadVectors("x25519-wycheproof.txt", {"tcId"})) {
        SCOPED_TRACE("tcId " + record.Text("tcId") + ": " + record.Text("comment"));
        const std::string expected =
            record.Text("shared") == zero ? "refused" : record.Text("shared");
        EXPECT_EQ(Hex(Dh(PairFrom(record.Hex("private")), PublicFrom(record.Hex("public")))),
                  expected);
        // Exactly ten records must end refused.
        refused += expected == "refused";
    }
    EXPECT_EQ(refused, 10);
}

TEST(X25519Test, FreshKeyPairsDifferAndAgree) {
    const KeyPair first = GenerateKeyPair();
    const KeyPair second = GenerateKeyPair();
    EXPECT_NE(first.publicKey, second.publicKey);
    // Deriving the public key again from the private key must give what generation returned.
    EXPECT_EQ(PublicKeyOf(first.privateKey), first.publicKey);
    EXPECT_EQ(Hex(Dh(first, second.publicKey)), Hex(Dh(second, first.publicKey)));
}

TEST(HashesTest, Rfc4231HmacSha256) {
    const auto records = ReadVectors("hmac-sha256-rfc4231.txt", {"Len"});
    ASSERT_EQ(records.size(), 6u);
    for (const auto& record : records) {
        SCOPED_TRACE("Len " + record.Text("Len"));
        const std::vector<std::uint8_t> message = record.Hex("Msg");
        // HmacSha256 takes a list of parts. Splitting the message after its third byte must give
        // the same digest as passing it whole.
        EXPECT_EQ(ToHex(HmacSha256(record.Hex("Key"), {message}).View()), record.Text("MD"));
        // The same message in two parts.
        const Bytes whole(message);
        EXPECT_EQ(ToHex(HmacSha256(record.Hex("Key"), {whole.first(3), whole.subspan(3)}).View()),
                  record.Text("MD"));
    }
}

// With an empty chaining key and no info, Noise's HKDF is RFC 5869's: its outputs joined are
// the output key material.
TEST(HashesTest, Rfc5869HkdfWithoutSaltOrInfo) {
    const auto records = ReadVectors("hkdf-sha256-rfc5869.txt", {"COUNT"});
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records.front();
    // The record must have an empty salt, which matches Noise's empty chaining key.
    ASSERT_EQ(record.Text("salt"), "");
    const std::vector<std::uint8_t> okm = record.Hex("OKM");
    // Hkdf3's first two outputs, joined and cut to the OKM's length, must equal the RFC's output
    // key material.
    const auto [first, second, third] = Hkdf3({}, record.Hex("IKM"));
    std::vector<std::uint8_t> joined(first.View().begin(), first.View().end());
    joined.insert(joined.end(), second.View().begin(), second.View().end());
    EXPECT_EQ(ToHex(Bytes(joined).first(okm.size())), record.Text("OKM"));
    // Hkdf2 must return the same first two outputs as Hkdf3.
    const auto [twoFirst, twoSecond] = Hkdf2({}, record.Hex("IKM"));
    EXPECT_EQ(ToHex(twoFirst.View()), ToHex(first.View()));
    EXPECT_EQ(ToHex(twoSecond.View()), ToHex(second.View()));
}

}  // namespace
}  // namespace lanchat::crypto
