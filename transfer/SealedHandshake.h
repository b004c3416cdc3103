#pragma once

// One side's handshake of a sealed transfer connection, Noise KKpsk0 with the offer token's
// key as the pre-shared one. The receiver (initiator) opens with the clear header naming the
// offer's locator and the first message; the sender (responder) finds the offer by the
// locator, with the keys it was made for, and answers with the second message or a refusal in
// the clear. Bytes in, bytes out: the caller moves them.

#include <QByteArray>
#include <functional>
#include <optional>
#include <variant>

#include "crypto/NoiseHandshake.h"
#include "transfer/PeerKeys.h"
#include "transfer/SealedWire.h"
#include "transfer/TcpFrames.h"

namespace lanchat::transfer {

class SealedHandshake {
  public:
    // The live sealed offer a locator names, or why there is none for this connection.
    struct Offer {
        QByteArray token;
        PeerKeys keys;
    };
    using OfferFinder = std::function<std::variant<Offer, Refusal>(const QByteArray& locator)>;

    enum class Progress {
        Waiting,  // for more bytes
        Done,     // Split gives the transport
        Refused,  // Why says why: said by the responder, in the clear
        Failed,   // a message did not open, or the header is no sealed open of ours
    };

    static SealedHandshake Initiator(const PeerKeys& keys, QByteArrayView token);
    static SealedHandshake Responder(OfferFinder finder);

    // Takes what the handshake needs of the bytes that arrived, in order.
    Progress Take(RecordReader& wire);
    // What is to go on the wire so far: the opening, the answer or the refusal.
    QByteArray TakeWire() { return std::move(wire_); }
    std::optional<Refusal> Why() const { return refusal_; }
    // The offer's token: the initiator's, or the responder's once it found the offer.
    const QByteArray& Token() const { return token_; }
    // The key the other side proves it holds once the handshake is done.
    std::optional<crypto::PublicKey> RemoteKey() const {
        return noise_ ? noise_->RemoteStatic() : std::nullopt;
    }
    // Once done, the transport ciphers, handed out once.
    std::optional<crypto::TransportCiphers> Split() { return noise_->Split(); }

  private:
    explicit SealedHandshake(crypto::Role role) : role_(role) {}
    Progress TakeAsInitiator(RecordReader& wire);
    Progress TakeAsResponder(RecordReader& wire);
    Progress Refuse(Refusal why);

    crypto::Role role_;
    OfferFinder finder_;
    std::optional<crypto::NoiseHandshake> noise_;
    QByteArray token_;
    QByteArray wire_;
    std::optional<Refusal> refusal_;
    Progress progress_ = Progress::Waiting;
};

}  // namespace lanchat::transfer
