// The IK and KKpsk0 handshakes against the published Noise vectors, and the ways a handshake must
// fail: a wrong pre-shared key, prologue or static key, any changed byte, a low-order ephemeral,
// a message out of turn or over Noise's limit. A failed handshake keeps nothing usable.

#include <gtest/gtest.h>

#include "crypto/NoiseHandshake.h"
#include "crypto/TestKeys.h"
#include "crypto/VectorFile.h"

namespace lanchat::crypto {
namespace {

using testing::FilledPair;
using testing::FilledSecret;
using testing::Message;
using testing::PairFrom;
using testing::ReadVectors;
using testing::SecretFrom;
using testing::Text;
using testing::ToHex;

// Both ends of one handshake, kept together so a vector can drive them in turn.
struct Sides {
    NoiseHandshake initiator;
    NoiseHandshake responder;
};

// Both sides of a vector's handshake, with its keys, prologue and pre-shared key.
Sides SidesOf(const testing::VectorRecord& vector) {
    const KeyPair initiatorStatic = PairFrom(vector.Hex("init_static"));
    const KeyPair responderStatic = PairFrom(vector.Hex("resp_static"));
    const Message prologue = vector.Hex("prologue");
    // The handshake name picks the pattern: names starting with Noise_IK_ build IK, and all others
    // build KKpsk0 with the vector's pre-shared key.
    const bool ik = vector.Text("handshake").starts_with("Noise_IK_");
    Sides sides =
        ik ? Sides{NoiseHandshake::IkInitiator(initiatorStatic, responderStatic.publicKey,
                                               prologue),
                   NoiseHandshake::IkResponder(responderStatic, prologue)}
           : [&] {
                 const SymmetricKey psk = SecretFrom(vector.Hex("preshared_key"));
                 return Sides{NoiseHandshake::KkPsk0(Role::Initiator, initiatorStatic,
                                                     responderStatic.publicKey, psk, prologue),
                              NoiseHandshake::KkPsk0(Role::Responder, responderStatic,
                                                     initiatorStatic.publicKey, psk, prologue)};
             }();
    // Fixed ephemerals from the vector make every message byte deterministic, so they can be
    // compared with the published ciphertexts.
    sides.initiator.SetEphemeral(PairFrom(vector.Hex("gen_init_ephemeral")));
    sides.responder.SetEphemeral(PairFrom(vector.Hex("gen_resp_ephemeral")));
    return sides;
}

TEST(NoiseHandshakeTest, PublishedVectors) {
    // The vector file must yield exactly eight handshakes.
    const auto vectors = ReadVectors("noise-flynn.txt", {"handshake"});
    ASSERT_EQ(vectors.size(), 8u);
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.Text("handshake") + (vector.Has("prologue") ? " with prologue" : "") +
                     (vector.Text("msg_0_payload").empty() ? "" : " with payloads"));
        Sides sides = SidesOf(vector);
        // The initiator's first message must match the vector byte for byte. The responder must
        // open it to the payload and learn the initiator's static key from it.
        const auto first = sides.initiator.WriteMessage(vector.Hex("msg_0_payload"));
        ASSERT_TRUE(first);
        EXPECT_EQ(ToHex(*first), vector.Text("msg_0_ciphertext"));
        EXPECT_EQ(sides.responder.ReadMessage(*first), vector.Hex("msg_0_payload"));
        EXPECT_EQ(sides.responder.RemoteStatic(), PairFrom(vector.Hex("init_static")).publicKey);

        const auto second = sides.responder.WriteMessage(vector.Hex("msg_1_payload"));
        ASSERT_TRUE(second);
        EXPECT_EQ(ToHex(*second), vector.Text("msg_1_ciphertext"));
        EXPECT_EQ(sides.initiator.ReadMessage(*second), vector.Hex("msg_1_payload"));

        // After two messages, both sides must be ready to split.
        ASSERT_EQ(sides.initiator.Status(), HandshakeStatus::ReadyToSplit);
        ASSERT_EQ(sides.responder.Status(), HandshakeStatus::ReadyToSplit);
        auto initiator = sides.initiator.Split();
        auto responder = sides.responder.Split();
        ASSERT_TRUE(initiator && responder);
        // Both sides must derive the same handshake hash.
        EXPECT_EQ(initiator->handshakeHash, responder->handshakeHash);

        // The initiator's send cipher pairs with the responder's receive cipher, and the reverse,
        // for the two transport messages the vector gives.
        const auto third = initiator->send.EncryptWithAd({}, vector.Hex("msg_2_payload"));
        ASSERT_TRUE(third);
        EXPECT_EQ(ToHex(*third), vector.Text("msg_2_ciphertext"));
        EXPECT_EQ(responder->receive.DecryptWithAd({}, *third), vector.Hex("msg_2_payload"));
        const auto fourth = responder->send.EncryptWithAd({}, vector.Hex("msg_3_payload"));
        ASSERT_TRUE(fourth);
        EXPECT_EQ(ToHex(*fourth), vector.Text("msg_3_ciphertext"));
        EXPECT_EQ(initiator->receive.DecryptWithAd({}, *fourth), vector.Hex("msg_3_payload"));
    }
}

// After a failure, every accessor and operation must yield nothing, including a 200-byte read and
// a split.
void ExpectDead(NoiseHandshake& handshake) {
    EXPECT_EQ(handshake.Status(), HandshakeStatus::Failed);
    EXPECT_FALSE(handshake.RemoteStatic());
    EXPECT_FALSE(handshake.WriteMessage({}));
    EXPECT_FALSE(handshake.ReadMessage(Message(200)));
    EXPECT_FALSE(handshake.Split());
}

// Each side's view differs from the other's in one thing only; the responder must refuse the
// first message.
TEST(NoiseHandshakeTest, KkPsk0RefusesAnyMismatch) {
    const KeyPair alice = FilledPair(1);
    const KeyPair bob = FilledPair(2);
    const KeyPair mallory = FilledPair(3);
    const Message prologue = Text("lanchat file");
    // The matching setup is alice as initiator aiming at bob, bob expecting alice, pre-shared key
    // byte 0x55 on both sides, and the same prologue. Each case changes one of these.
    struct Case {
        const char* what;
        KeyPair initiatorKey;
        PublicKey initiatorThinksResponderIs;
        PublicKey responderThinksInitiatorIs;
        std::uint8_t initiatorPsk;
        Message responderPrologue;
    };
    const std::vector<Case> cases = {
        {"wrong pre-shared key", alice, bob.publicKey, alice.publicKey, 0x44, prologue},
        {"initiator with another static key", mallory, bob.publicKey, alice.publicKey, 0x55,
         prologue},
        {"responder expects someone else", alice, bob.publicKey, mallory.publicKey, 0x55, prologue},
        {"initiator aims at someone else", alice, mallory.publicKey, alice.publicKey, 0x55,
         prologue},
        {"another prologue", alice, bob.publicKey, alice.publicKey, 0x55, Text("lanchat fila")},
    };
    for (const Case& mismatch : cases) {
        SCOPED_TRACE(mismatch.what);
        NoiseHandshake initiator = NoiseHandshake::KkPsk0(
            Role::Initiator, mismatch.initiatorKey, mismatch.initiatorThinksResponderIs,
            FilledSecret(mismatch.initiatorPsk), prologue);
        NoiseHandshake responder =
            NoiseHandshake::KkPsk0(Role::Responder, bob, mismatch.responderThinksInitiatorIs,
                                   FilledSecret(0x55), mismatch.responderPrologue);
        // The initiator cannot detect the mismatch, so its first message is always produced; only
        // the responder's read fails.
        const auto first = initiator.WriteMessage(Text("offer 17"));
        ASSERT_TRUE(first);
        EXPECT_FALSE(responder.ReadMessage(*first));
        ExpectDead(responder);
    }
}

TEST(NoiseHandshakeTest, IkToAnotherResponderKeyFails) {
    // The initiator targets pair 3's public key, but the responder holds pair 2, so the responder
    // cannot open the first message.
    NoiseHandshake initiator = NoiseHandshake::IkInitiator(FilledPair(1), FilledPair(3).publicKey);
    NoiseHandshake responder = NoiseHandshake::IkResponder(FilledPair(2));
    EXPECT_FALSE(responder.ReadMessage(*initiator.WriteMessage(Text("counter 1"))));
    ExpectDead(responder);
}

// A fixed IK exchange, the same bytes every time, so each can be changed in turn.
struct FixedIk {
    // Built without a prologue.
    NoiseHandshake initiator = NoiseHandshake::IkInitiator(FilledPair(1), FilledPair(2).publicKey);
    NoiseHandshake responder = NoiseHandshake::IkResponder(FilledPair(2));
    FixedIk() {
        // Ephemerals 11 and 12 make every FixedIk produce identical messages, so a damaged copy
        // can be fed to a fresh instance.
        initiator.SetEphemeral(FilledPair(11));
        responder.SetEphemeral(FilledPair(12));
    }
};

// Builds damaged copies of a message, one per byte, each with bit (at % 8) flipped: byte 0 gets
// bit 0, byte 9 gets bit 1. It adds a truncated copy, a copy with one extra byte, the 32-byte
// ephemeral key alone, and an empty message.
std::vector<std::pair<std::string, Message>> Damaged(const Message& message) {
    std::vector<std::pair<std::string, Message>> damaged;
    for (std::size_t at = 0; at < message.size(); ++at) {
        Message flipped = message;
        flipped[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
        damaged.emplace_back("bit flipped in byte " + std::to_string(at), flipped);
    }
    damaged.emplace_back("truncated", Message(message.begin(), message.end() - 1));
    Message longer = message;
    longer.push_back(0);
    damaged.emplace_back("one byte more", longer);
    damaged.emplace_back("ephemeral key only", Message(message.begin(), message.begin() + 32));
    damaged.emplace_back("empty", Message());
    return damaged;
}

TEST(NoiseHandshakeTest, EveryChangedByteOfEitherMessageIsRefused) {
    // A throwaway FixedIk produces the reference message. Each damaged copy goes to a new FixedIk,
    // so no failure carries over into the next case.
    const Message first = *FixedIk().initiator.WriteMessage(Text("counter 1"));
    for (const auto& [what, message] : Damaged(first)) {
        SCOPED_TRACE("first message: " + what);
        FixedIk ik;
        EXPECT_FALSE(ik.responder.ReadMessage(message));
        ExpectDead(ik.responder);
    }
    // The genuine second message, taken from an exchange that completed its first step.
    const Message second = [] {
        FixedIk ik;
        ik.responder.ReadMessage(*ik.initiator.WriteMessage(Text("counter 1")));
        return *ik.responder.WriteMessage(Text("welcome"));
    }();
    for (const auto& [what, message] : Damaged(second)) {
        SCOPED_TRACE("second message: " + what);
        FixedIk ik;
        // The responder must accept the genuine first message before the initiator reads the
        // damaged second one.
        ASSERT_TRUE(ik.responder.ReadMessage(*ik.initiator.WriteMessage(Text("counter 1"))));
        EXPECT_FALSE(ik.initiator.ReadMessage(message));
        ExpectDead(ik.initiator);
    }
}

// A low-order ephemeral key makes the Diffie-Hellman result public; the first message is refused
// however the rest of it looks.
TEST(NoiseHandshakeTest, LowOrderEphemeralIsRefused) {
    Message first = *FixedIk().initiator.WriteMessage(Text("counter 1"));
    // Overwrites the first 32 bytes, where the ephemeral key sits, with zeros and leaves the rest
    // of the message as written.
    std::fill(first.begin(), first.begin() + 32, 0);
    FixedIk ik;
    EXPECT_FALSE(ik.responder.ReadMessage(first));
    ExpectDead(ik.responder);
}

TEST(NoiseHandshakeTest, MessagesOutOfTurnEndTheHandshake) {
    FixedIk responderFirst;
    // A responder's first step is to read, so writing first fails and ends the handshake.
    EXPECT_FALSE(responderFirst.responder.WriteMessage(Text("too early")));
    ExpectDead(responderFirst.responder);

    FixedIk initiatorReads;
    // An initiator must write before it reads.
    EXPECT_FALSE(initiatorReads.initiator.ReadMessage(Message(48)));
    ExpectDead(initiatorReads.initiator);

    FixedIk twice;
    ASSERT_TRUE(twice.initiator.WriteMessage({}));
    // The initiator's single message has already been written, so a second write is out of turn.
    EXPECT_FALSE(twice.initiator.WriteMessage({}));
    ExpectDead(twice.initiator);
}

// The first IK message spends 96 bytes on its keys and tags.
TEST(NoiseHandshakeTest, MessagesUpToNoiseLimit) {
    // The largest payload for which the first message exactly reaches the limit.
    const std::size_t largestPayload = NoiseHandshake::kMaxMessageSize - 96;
    FixedIk fits;
    const auto largest = fits.initiator.WriteMessage(Message(largestPayload, 0x33));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), NoiseHandshake::kMaxMessageSize);
    EXPECT_EQ(fits.responder.ReadMessage(*largest), Message(largestPayload, 0x33));

    FixedIk tooLarge;
    // One byte more fails, and the failure also ends the handshake.
    EXPECT_FALSE(tooLarge.initiator.WriteMessage(Message(largestPayload + 1)));
    ExpectDead(tooLarge.initiator);

    FixedIk overLimit;
    // An incoming message over the limit is refused and ends the responder's handshake.
    EXPECT_FALSE(overLimit.responder.ReadMessage(Message(NoiseHandshake::kMaxMessageSize + 1)));
    ExpectDead(overLimit.responder);
}

// With fresh ephemeral keys each run, as in the program: the sessions differ, the transport
// works both ways, and the ciphers are handed out once.
TEST(NoiseHandshakeTest, FreshHandshakesGiveWorkingDistinctSessions) {
    std::vector<Digest> hashes;
    for (int run = 0; run < 2; ++run) {
        // No ephemeral is set here, so each run's handshake uses keys of its own, and the two
        // handshake hashes must differ.
        NoiseHandshake initiator =
            NoiseHandshake::IkInitiator(FilledPair(1), FilledPair(2).publicKey, Text("lanchat 1"));
        NoiseHandshake responder = NoiseHandshake::IkResponder(FilledPair(2), Text("lanchat 1"));
        // The initiator starts by writing and the responder by reading; after its read, the
        // responder must write next.
        EXPECT_EQ(initiator.Status(), HandshakeStatus::WriteNext);
        EXPECT_EQ(responder.Status(), HandshakeStatus::ReadNext);
        ASSERT_TRUE(responder.ReadMessage(*initiator.WriteMessage(Text("counter 1"))));
        EXPECT_EQ(responder.Status(), HandshakeStatus::WriteNext);
        ASSERT_TRUE(initiator.ReadMessage(*responder.WriteMessage({})));
        auto sending = initiator.Split();
        auto receiving = responder.Split();
        ASSERT_TRUE(sending && receiving);
        // The ciphers are handed out once: after Split the status is Split, and a second call
        // gives nothing.
        EXPECT_EQ(initiator.Status(), HandshakeStatus::Split);
        EXPECT_FALSE(initiator.Split());
        EXPECT_EQ(responder.RemoteStatic(), FilledPair(1).publicKey);
        hashes.push_back(sending->handshakeHash);

        EXPECT_EQ(
            receiving->receive.DecryptWithAd({}, *sending->send.EncryptWithAd({}, Text("hi"))),
            Text("hi"));
        EXPECT_EQ(
            sending->receive.DecryptWithAd({}, *receiving->send.EncryptWithAd({}, Text("yo"))),
            Text("yo"));
        // Only the initiator-to-responder direction is rekeyed, and only that direction is tested
        // afterwards.
        sending->send.Rekey();
        receiving->receive.Rekey();
        EXPECT_EQ(
            receiving->receive.DecryptWithAd({}, *sending->send.EncryptWithAd({}, Text("re"))),
            Text("re"));
    }
    EXPECT_NE(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace lanchat::crypto
