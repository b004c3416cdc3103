// The transport cipher: RFC 8439's AEAD vector through the Noise nonce layout, tampering of every
// kind refused without moving the counter, the reserved last nonce, rekeying, and datagrams
// opened by the counter they carry.

#include <gtest/gtest.h>

#include <limits>

#include "crypto/CipherState.h"
#include "crypto/TestKeys.h"
#include "crypto/VectorFile.h"

namespace lanchat::crypto {
namespace {

using testing::FilledSecret;
using testing::Message;
using testing::ReadVectors;
using testing::SecretFrom;
using testing::Text;
using testing::ToHex;

// The all-ones counter. The sender refuses to encrypt once its counter reaches this value, and the
// rekey check below uses it as the nonce for the raw seal.
constexpr std::uint64_t kLastNonce = std::numeric_limits<std::uint64_t>::max();

// RFC 8439's nonce 00000000 0102030405060708 is Noise's layout for the counter 0x0807060504030201.
TEST(CipherStateTest, Rfc8439VectorThroughTheNoiseNonce) {
    // The file must give exactly two records. A record that carries a Result field is treated as a
    // forgery, and every other record as genuine.
    const auto records = ReadVectors("chacha20poly1305-rfc8439.txt", {"COUNT"});
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        SCOPED_TRACE("COUNT " + record.Text("COUNT"));
        const std::vector<std::uint8_t> iv = record.Hex("IV");
        // The first four IV bytes must be zero, because the Noise layout puts the counter only in
        // the last eight.
        ASSERT_EQ(ToHex(Bytes(iv).first(4)), "00000000");
        std::uint64_t counter = 0;
        // Reads IV bytes 11 down to 4 into the counter, so the byte at index 4 ends lowest. With
        // bytes 01 02 … 08 at indices 4…11, the result is 0x0807060504030201.
        for (int n = 11; n >= 4; --n) {
            counter = counter << 8 | iv[static_cast<std::size_t>(n)];
        }
        EXPECT_EQ(counter, 0x0807060504030201u);
        Message sealed = record.Hex("Ciphertext");
        const Message tag = record.Hex("Tag");
        // A sealed message is the ciphertext followed by the 16-byte tag, so the vector's two
        // fields are joined in that order.
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        const bool genuine = !record.Has("Result");

        CipherState sender(SecretFrom(record.Hex("Key")));
        sender.SetNonce(counter);
        const auto ours = sender.EncryptWithAd(record.Hex("AAD"), record.Hex("Plaintext"));
        ASSERT_TRUE(ours);
        // A genuine record must reproduce the vector's bytes exactly. For a forged record, the
        // vector's bytes must differ from ours.
        EXPECT_EQ(ToHex(*ours) == ToHex(sealed), genuine);
        // A successful encryption advances the counter by exactly one.
        EXPECT_EQ(sender.Nonce(), counter + 1);

        CipherState receiver(SecretFrom(record.Hex("Key")));
        receiver.SetNonce(counter);
        const auto opened = receiver.DecryptWithAd(record.Hex("AAD"), sealed);
        // Plaintext is compared as hex text, because record.Text gives the field as written. A
        // forgery must come back refused.
        EXPECT_EQ(opened ? ToHex(*opened) : "refused",
                  genuine ? record.Text("Plaintext") : "refused");
        // A refused message must leave the receiver's counter where it was.
        EXPECT_EQ(receiver.Nonce(), genuine ? counter + 1 : counter);
    }
}

TEST(CipherStateTest, TamperedMessagesAreRefusedAndLeaveTheCounter) {
    CipherState sender(FilledSecret(7));
    const Message ad = Text("ad");
    // The 29-byte line seals to 45 bytes: 29 of ciphertext, then 16 of tag.
    const Message sealed = *sender.EncryptWithAd(ad, Text("a private line of some length"));

    struct Case {
        const char* what;
        Message ad;
        Message message;
    };
    // Each damaged case is a copy with one bit toggled, so the sealed original stays intact for
    // the final check.
    auto flipped = [&](std::size_t at, std::uint8_t bit) {
        Message copy = sealed;
        copy[at] ^= bit;
        return copy;
    };
    const std::vector<Case> cases = {
        {"first ciphertext bit", ad, flipped(0, 0x01)},
        {"last ciphertext bit", ad, flipped(sealed.size() - 17, 0x80)},
        {"first tag bit", ad, flipped(sealed.size() - 16, 0x01)},
        {"last tag bit", ad, flipped(sealed.size() - 1, 0x80)},
        {"truncated by one", ad, Message(sealed.begin(), sealed.end() - 1)},
        {"one byte more", ad,
         [&] {
             // One zero byte appended after the tag.
             Message longer = sealed;
             longer.push_back(0);
             return longer;
         }()},
        {"shorter than a tag", ad, Message(sealed.begin(), sealed.begin() + 15)},
        {"empty", ad, {}},
        {"other associated data", Text("ae"), sealed},
        {"no associated data", {}, sealed},
    };
    // A single receiver serves every case, so the counter check after each one shows that no
    // refusal moved it.
    CipherState receiver(FilledSecret(7));
    for (const Case& tampered : cases) {
        SCOPED_TRACE(tampered.what);
        EXPECT_FALSE(receiver.DecryptWithAd(tampered.ad, tampered.message));
        EXPECT_EQ(receiver.Nonce(), 0u);
    }
    // A fresh cipher under a different key, starting at the same counter 0.
    EXPECT_FALSE(CipherState(FilledSecret(8)).DecryptWithAd(ad, sealed)) << "another key";
    // The right key but counter 1 instead of 0 must also fail authentication.
    receiver.SetNonce(1);
    EXPECT_FALSE(receiver.DecryptWithAd(ad, sealed)) << "another nonce";
    // After all the refusals, the untouched message still opens at counter 0, so the failures
    // damaged nothing.
    receiver.SetNonce(0);
    EXPECT_EQ(receiver.DecryptWithAd(ad, sealed), Text("a private line of some length"));
}

TEST(CipherStateTest, TheLastNonceIsNeverUsed) {
    CipherState sender(FilledSecret(1));
    // Starting one below the reserved value, a single encryption brings the counter to it.
    sender.SetNonce(kLastNonce - 1);
    const auto last = sender.EncryptWithAd({}, Text("last"));
    ASSERT_TRUE(last);
    EXPECT_EQ(sender.Nonce(), kLastNonce);
    // Encrypting at the reserved counter is refused, and the counter stays put.
    EXPECT_FALSE(sender.EncryptWithAd({}, Text("one too many")));
    EXPECT_EQ(sender.Nonce(), kLastNonce);

    CipherState receiver(FilledSecret(1));
    receiver.SetNonce(kLastNonce - 1);
    // After opening at kLastNonce - 1, the receiver sits at the reserved value, so opening again
    // is refused.
    EXPECT_EQ(receiver.DecryptWithAd({}, *last), Text("last"));
    EXPECT_FALSE(receiver.DecryptWithAd({}, *last));
}

TEST(CipherStateTest, MessagesUpToNoiseLimit) {
    CipherState sender(FilledSecret(2));
    // This plaintext plus the 16-byte tag fills kMaxMessageSize exactly.
    const Message largest(CipherState::kMaxMessageSize - 16, 0x5a);
    const auto sealed = sender.EncryptWithAd({}, largest);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), CipherState::kMaxMessageSize);
    // One byte over the limit is refused. Only the earlier successful call counted, so the counter
    // stays at 1.
    EXPECT_FALSE(sender.EncryptWithAd({}, Message(largest.size() + 1)));
    EXPECT_EQ(sender.Nonce(), 1u);

    CipherState receiver(FilledSecret(2));
    // An input longer than the limit is refused without moving the counter, so the genuine message
    // still opens at 0.
    EXPECT_FALSE(receiver.DecryptWithAd({}, Message(CipherState::kMaxMessageSize + 1)));
    EXPECT_EQ(receiver.DecryptWithAd({}, *sealed), largest);
}

// Noise's REKEY: the new key is the first 32 bytes of ChaCha20-Poly1305 of 32 zero bytes under
// the nonce 2^64-1; the counter goes on.
TEST(CipherStateTest, RekeyMovesBothSidesToTheNextKey) {
    CipherState sender(FilledSecret(3));
    CipherState receiver(FilledSecret(3));
    const auto before = *sender.EncryptWithAd({}, Text("before"));
    ASSERT_EQ(receiver.DecryptWithAd({}, before), Text("before"));

    sender.Rekey();
    receiver.Rekey();
    // Rekey replaces only the key; the counter of 1 left by the first message remains.
    EXPECT_EQ(sender.Nonce(), 1u);
    const auto after = *sender.EncryptWithAd({}, Text("after"));
    EXPECT_EQ(receiver.DecryptWithAd({}, after), Text("after"));

    // Derives the expected key independently: sealing 32 zero bytes with empty associated data
    // yields 32 ciphertext bytes plus a 16-byte tag in next.
    ChaChaPoly raw(FilledSecret(3));
    std::array<std::uint8_t, 48> next{};
    ASSERT_TRUE(raw.Seal(kLastNonce, {}, std::array<std::uint8_t, 32>{}, next));
    // Only the first 32 bytes of the seal, without the tag, become the new key.
    CipherState expected(SymmetricKey(std::span<const std::uint8_t, 32>(next.data(), 32)));
    expected.SetNonce(1);
    // At counter 1, the independently derived key must produce the sender's post-rekey bytes
    // exactly.
    EXPECT_EQ(*expected.EncryptWithAd({}, Text("after")), after);

    // Back at counter 0 but under the new key, the pre-rekey message no longer opens.
    receiver.SetNonce(0);
    EXPECT_FALSE(receiver.DecryptWithAd({}, before)) << "the old key is gone";
}

// Datagrams carry their counter in the clear and may come in any order.
TEST(CipherStateTest, DatagramsOpenedByTheirOwnCounter) {
    CipherState sender(FilledSecret(4));
    std::vector<Message> sent;
    // The sender seals the three lines at counters 0, 1 and 2, in that order.
    for (const char* line : {"zero", "one", "two"}) {
        sent.push_back(*sender.EncryptWithAd({}, Text(line)));
    }
    CipherState receiver(FilledSecret(4));
    // The receiver opens them in the order 2, 0, 1, setting its counter to each message's own
    // before decrypting. The same value indexes both sent and the expected text.
    for (const std::uint64_t counter : {2u, 0u, 1u}) {
        receiver.SetNonce(counter);
        const auto opened = receiver.DecryptWithAd({}, sent[counter]);
        ASSERT_TRUE(opened) << counter;
        EXPECT_EQ(*opened, Text(std::array{"zero", "one", "two"}[counter]));
    }
}

TEST(CipherStateTest, WithoutAKeyBytesPassUnchanged) {
    // A default-constructed cipher has no key; both calls then return their input unchanged and
    // ignore the associated data.
    CipherState empty;
    EXPECT_FALSE(empty.HasKey());
    EXPECT_EQ(empty.EncryptWithAd(Text("ad"), Text("plain")), Text("plain"));
    EXPECT_EQ(empty.DecryptWithAd(Text("ad"), Text("plain")), Text("plain"));
}

}  // namespace
}  // namespace lanchat::crypto
