/*
 * Runs one side of the KKpsk0 handshake over the record stream. Initiator writes the clear header
 * and the first message into wire_ at once. Responder reads the fixed-size header, finds the offer
 * through the finder, and builds its Noise state from that offer's keys and token. It then reads
 * the first message and appends either the answer or a refusal. Take fixes the result: once it is
 * no longer Waiting, later calls return it without reading. Both sides put the header in the
 * prologue, so a changed header makes the first message fail to open.
 */
#include "transfer/SealedHandshake.h"

#include "seal/ByteSpans.h"

namespace lanchat::transfer {

using seal::AsBytes;
using seal::AsView;

SealedHandshake SealedHandshake::Initiator(const PeerKeys& keys, QByteArrayView token) {
    SealedHandshake handshake(crypto::Role::Initiator);
    handshake.token_ = token.toByteArray();
    const QByteArray header = EncodeSealedOpen(OfferLocator(token));
    handshake.noise_.emplace(crypto::NoiseHandshake::KkPsk0(crypto::Role::Initiator, *keys.local,
                                                            keys.remote, OfferPsk(token),
                                                            AsBytes(SealedPrologue(header))));
    const std::optional<std::vector<std::uint8_t>> first = handshake.noise_->WriteMessage({});
    if (!first) {
        handshake.progress_ = Progress::Failed;  // the other side's key has low order
        return handshake;
    }
    handshake.wire_ = header;
    AppendRecord(handshake.wire_, AsView(*first));
    return handshake;
}

SealedHandshake SealedHandshake::Responder(OfferFinder finder) {
    SealedHandshake handshake(crypto::Role::Responder);
    handshake.finder_ = std::move(finder);
    return handshake;
}

SealedHandshake::Progress SealedHandshake::Take(RecordReader& wire) {
    if (progress_ == Progress::Waiting) {
        // Only a Waiting handshake reads more bytes.
        progress_ =
            role_ == crypto::Role::Initiator ? TakeAsInitiator(wire) : TakeAsResponder(wire);
    }
    return progress_;
}

SealedHandshake::Progress SealedHandshake::TakeAsInitiator(RecordReader& wire) {
    const std::optional<QByteArrayView> answer = wire.Next();
    if (!answer) {
        return Progress::Waiting;
    }
    // The second message is longer than a byte: a byte alone is a refusal.
    if (answer->size() == 1) {
        // A byte that is no known refusal is reported as BadRequest.
        refusal_ = DecodeRefusal(*answer).value_or(Refusal::BadRequest);
        return Progress::Refused;
    }
    // Done only when the second message opens with the expected keys and pre-shared key.
    return noise_->ReadMessage(AsBytes(*answer)) ? Progress::Done : Progress::Failed;
}

SealedHandshake::Progress SealedHandshake::TakeAsResponder(RecordReader& wire) {
    // No Noise state yet means the header has not been taken; after it is built, later calls go
    // straight to the first message.
    if (!noise_) {
        // Waiting until all kSealedOpenSize bytes have arrived.
        const std::optional<QByteArray> header = wire.Take(kSealedOpenSize);
        if (!header) {
            return Progress::Waiting;
        }
        const std::optional<QByteArray> locator = DecodeSealedOpen(*header);
        if (!locator) {
            return Refuse(Refusal::BadRequest);
        }
        std::variant<Offer, Refusal> found = finder_(*locator);
        if (const Refusal* refusal = std::get_if<Refusal>(&found)) {
            return Refuse(*refusal);
        }
        const Offer& offer = std::get<Offer>(found);
        // The token comes from the found offer, so Token() and the pre-shared key follow the
        // offer, not the connection.
        token_ = offer.token;
        noise_.emplace(crypto::NoiseHandshake::KkPsk0(crypto::Role::Responder, *offer.keys.local,
                                                      offer.keys.remote, OfferPsk(token_),
                                                      AsBytes(SealedPrologue(*header))));
    }
    const std::optional<QByteArrayView> first = wire.Next();
    if (!first) {
        return Progress::Waiting;
    }
    std::optional<std::vector<std::uint8_t>> answer;
    // The answer is written only if the first message opened.
    if (!noise_->ReadMessage(AsBytes(*first)) || !(answer = noise_->WriteMessage({}))) {
        // Another key or token than the offer's: nothing is said of which.
        return Refuse(Refusal::BadRequest);
    }
    AppendRecord(wire_, AsView(*answer));
    return Progress::Done;
}

SealedHandshake::Progress SealedHandshake::Refuse(Refusal why) {
    refusal_ = why;
    // The refusal goes into wire_ in the clear; the caller sends it through TakeWire.
    AppendRecord(wire_, EncodeRefusal(why));
    return Progress::Refused;
}

}  // namespace lanchat::transfer
