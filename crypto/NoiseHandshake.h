#pragma once

// One side of a Noise handshake (revision 34) of the two patterns lanchat speaks, both over
// 25519, ChaChaPoly and SHA256:
//   IK      datagram sessions: the initiator knows the responder's static key; the responder
//           learns the initiator's from the first message (RemoteStatic) and decides whether
//           to answer, e.g. from its pins and the counter in the payload.
//   KKpsk0  file connections: both know each other's static key, and the offer token is the
//           pre-shared key.
// Messages alternate, the initiator first; after the second the handshake splits into the
// transport CipherStates. Nothing throws: a refused message (bad tag, wrong length, low-order
// key, out of turn, over 65 535 bytes) ends the handshake as Failed and wipes its secrets, so no
// half-mixed state can be used.
//
// An IK session, initiator's side:
//   NoiseHandshake handshake = NoiseHandshake::IkInitiator(myKeys, pinnedKey, prologue);
//   send(*handshake.WriteMessage(counterBytes));
//   if (!handshake.ReadMessage(reply)) { drop the attempt; }
//   TransportCiphers session = *handshake.Split();
// Responder's side: IkResponder, ReadMessage, check RemoteStatic() and the payload, then
// WriteMessage and Split.

#include <optional>
#include <vector>

#include "crypto/CipherState.h"
#include "crypto/SymmetricState.h"
#include "crypto/X25519.h"

namespace lanchat::crypto {

enum class Role { Initiator, Responder };

// A handshake pattern and its tokens, known only to NoiseHandshake.cpp.
struct NoisePattern;
enum class NoiseToken : std::uint8_t;

enum class HandshakeStatus {
    WriteNext,     // WriteMessage is the next call
    ReadNext,      // ReadMessage is the next call
    ReadyToSplit,  // both messages are through; Split gives the transport ciphers
    Split,         // the transport ciphers were taken
    Failed,
};

// What a finished handshake leaves: one CipherState for each direction, and the handshake hash
// both sides share (a channel binding, if a caller wants one).
struct TransportCiphers {
    CipherState send;
    CipherState receive;
    Digest handshakeHash;
};

class NoiseHandshake {
  public:
    static constexpr std::size_t kMaxMessageSize = CipherState::kMaxMessageSize;

    static NoiseHandshake IkInitiator(const KeyPair& local, const PublicKey& responder,
                                      Bytes prologue = {});
    static NoiseHandshake IkResponder(const KeyPair& local, Bytes prologue = {});
    static NoiseHandshake KkPsk0(Role role, const KeyPair& local, const PublicKey& remote,
                                 const SymmetricKey& psk, Bytes prologue = {});

    // The ephemeral key pair this side sends, instead of a fresh one: for known-answer tests.
    void SetEphemeral(const KeyPair& ephemeral) { ephemeral_ = ephemeral; }

    HandshakeStatus Status() const;

    // The message carrying payload, or nothing (and the handshake Failed).
    std::optional<std::vector<std::uint8_t>> WriteMessage(Bytes payload);
    // The payload the message carried, or nothing (and the handshake Failed).
    std::optional<std::vector<std::uint8_t>> ReadMessage(Bytes message);

    // The peer's static key: known from the start, or for an IK responder once the first
    // message has been read. Nothing after a failure.
    const std::optional<PublicKey>& RemoteStatic() const { return remoteStatic_; }

    // Once ReadyToSplit, the transport ciphers, handed out once.
    std::optional<TransportCiphers> Split();

  private:
    NoiseHandshake(const NoisePattern& pattern, Role role, const KeyPair& local,
                   std::optional<PublicKey> remoteStatic, std::optional<SymmetricKey> psk,
                   Bytes prologue);

    bool WriteToken(NoiseToken token, std::vector<std::uint8_t>& message);
    bool ReadToken(NoiseToken token, Bytes& message);
    // The tokens both sides process alike: psk and the four Diffie-Hellman ones.
    bool MixSharedToken(NoiseToken token);
    bool MixDh(const KeyPair& own, const std::optional<PublicKey>& theirs);
    // Wipes the secrets of a handshake that is over.
    void Forget();
    void Fail();

    const NoisePattern* pattern_;
    Role role_;
    KeyPair local_;
    std::optional<KeyPair> ephemeral_;
    std::optional<PublicKey> remoteStatic_;
    std::optional<PublicKey> remoteEphemeral_;
    std::optional<SymmetricKey> psk_;
    std::optional<SymmetricState> symmetric_;
    std::size_t messagesDone_ = 0;
    bool split_ = false;
};

}  // namespace lanchat::crypto
