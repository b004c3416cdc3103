#pragma once

// One sealed session with a peer: the two transport ciphers its handshake left, this side's
// index and the peer's, the replay window of what arrived, and when it began. Sealing numbers
// datagrams with the send cipher's counter, which travels in the clear; opening checks the
// window before the tag and marks it only after.

#include <QByteArray>
#include <optional>

#include "crypto/NoiseHandshake.h"
#include "delivery/ReplayWindow.h"
#include "seal/SealedDatagrams.h"

namespace lanchat::seal {

class Session {
  public:
    Session(quint32 localIndex, quint32 remoteIndex, crypto::TransportCiphers ciphers,
            bool initiatedHere, qint64 startedMs);

    quint32 LocalIndex() const { return localIndex_; }
    bool InitiatedHere() const { return initiatedHere_; }
    qint64 StartedMs() const { return startedMs_; }
    // How many datagrams were sealed.
    quint64 SentCount() const { return send_.Nonce(); }

    // The transport payload carrying plaintext, or nothing when the counters are spent.
    std::optional<QByteArray> Seal(QByteArrayView plaintext);
    // The plaintext, or nothing when the counter was seen or is out of the window, or the tag
    // fails; only a datagram whose tag checks moves the window.
    std::optional<QByteArray> Open(const Transport& transport);

  private:
    quint32 localIndex_;
    quint32 remoteIndex_;
    crypto::CipherState send_;
    crypto::CipherState receive_;
    delivery::ReplayWindow window_;
    bool initiatedHere_;
    qint64 startedMs_;
};

}  // namespace lanchat::seal
