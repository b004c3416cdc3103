#pragma once

// The transport of a sealed transfer connection once its handshake is through: the bytes of
// the frames, cut into records of up to kRecordPlaintextLimit bytes regardless of where frames
// end, each sealed under the next counter of its direction. Records open only in the order
// they were sealed, so a record changed, dropped, repeated or moved fails the connection.

#include <QByteArray>
#include <QByteArrayView>

#include "crypto/NoiseHandshake.h"

namespace lanchat::transfer {

class SealedStream {
  public:
    explicit SealedStream(crypto::TransportCiphers ciphers);

    // Appends to wire the records the bytes fill; the rest waits for more bytes or Flush. False
    // only once the counter is spent, after 2^64 - 1 records.
    bool Seal(QByteArrayView plaintext, QByteArray& wire);
    // Appends the record of the bytes still waiting, if any.
    bool Flush(QByteArray& wire);
    qsizetype Waiting() const { return waiting_.size(); }

    // Appends the plaintext of the next record to opened; false when it does not open.
    bool Open(QByteArrayView record, QByteArray& opened);

  private:
    bool SealRecord(QByteArrayView plaintext, QByteArray& wire);

    crypto::CipherState send_;
    crypto::CipherState receive_;
    QByteArray waiting_;
};

}  // namespace lanchat::transfer
