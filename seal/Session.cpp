/*
 * Seals and opens the transport datagrams of one session. Seal uses the send cipher's next nonce
 * as the counter and builds the clear header from it and the peer's index. It then encrypts with
 * that header as associated data, so a change to any header byte makes the tag fail. Open rebuilds
 * the same header from the received fields, sets the receive cipher's nonce to the counter
 * carried, and decrypts.
 */
#include "seal/Session.h"

#include "seal/ByteSpans.h"

namespace lanchat::seal {

Session::Session(quint32 localIndex, quint32 remoteIndex, crypto::TransportCiphers ciphers,
                 bool initiatedHere, qint64 startedMs)
    : localIndex_(localIndex),
      remoteIndex_(remoteIndex),
      send_(std::move(ciphers.send)),
      receive_(std::move(ciphers.receive)),
      initiatedHere_(initiatedHere),
      startedMs_(startedMs) {}

std::optional<QByteArray> Session::Seal(QByteArrayView plaintext) {
    const quint64 counter = send_.Nonce();
    // The receiver's window refuses counters from here on.
    if (counter >= delivery::ReplayWindow::kRejectAfter || plaintext.size() > kMaxPlaintextSize) {
        return std::nullopt;
    }
    QByteArray datagram = TransportHeader(remoteIndex_, counter);
    const auto sealed = send_.EncryptWithAd(AsBytes(datagram), AsBytes(plaintext));
    if (!sealed) {
        return std::nullopt;
    }
    return datagram.append(AsView(*sealed));
}

std::optional<QByteArray> Session::Open(const Transport& transport) {
    if (!window_.Check(transport.counter)) {
        return std::nullopt;
    }
    const QByteArray header = TransportHeader(transport.receiverIndex, transport.counter);
    // The nonce comes from the datagram and is not kept in step, because datagrams may be lost or
    // reordered; the window is what refuses a counter used twice.
    receive_.SetNonce(transport.counter);
    const auto opened = receive_.DecryptWithAd(AsBytes(header), AsBytes(transport.sealed));
    if (!opened) {
        return std::nullopt;
    }
    // Marking only after the tag checks means a forged datagram with a fresh counter cannot use up
    // that counter before the real datagram arrives.
    window_.Mark(transport.counter);
    return AsView(*opened).toByteArray();
}

}  // namespace lanchat::seal
