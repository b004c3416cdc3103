#pragma once

// The clear parts of a sealed transfer connection: the header the receiver opens it with, the
// names derived from the offer token, and the records (a 2-byte length, then that many bytes)
// that carry the handshake messages and then the sealed frames. docs/transfer-protocol.md
// gives the layout.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

#include "crypto/SecretBytes.h"

namespace lanchat::transfer {

// A plain connection begins with the open frame's length, 17: these four bytes never start one.
inline constexpr QByteArrayView kSealedMagic = "LCXS";
inline constexpr quint8 kSealedVersion = 1;
inline constexpr qsizetype kLocatorSize = 32;
inline constexpr qsizetype kSealedOpenSize = 4 + 1 + kLocatorSize;
inline constexpr qsizetype kRecordHeaderSize = 2;
inline constexpr qsizetype kRecordLimit = 65535;
// A sealed record's plaintext: the limit less the 16-byte tag.
inline constexpr qsizetype kRecordPlaintextLimit = kRecordLimit - 16;

// What finds the offer without naming its token: SHA-256 of a label and the token.
QByteArray OfferLocator(QByteArrayView token);
// The handshake's pre-shared key: HKDF-SHA256 of the token under a label of its own.
crypto::SymmetricKey OfferPsk(QByteArrayView token);
// The handshake's prologue: this protocol's name and version, then the clear header, so that
// a header changed on the way fails the handshake.
QByteArray SealedPrologue(QByteArrayView sealedOpen);

QByteArray EncodeSealedOpen(QByteArrayView locator);
// The locator of the header at the front of the bytes; nothing when they hold no sealed open
// of this version.
std::optional<QByteArray> DecodeSealedOpen(QByteArrayView bytes);

// A record's bytes behind their length; at most kRecordLimit of them.
void AppendRecord(QByteArray& wire, QByteArrayView record);

// Takes records off the bytes of a connection as they arrive.
class RecordReader {
  public:
    void Append(QByteArrayView bytes);
    // The next count bytes as they came (the clear header), or nothing until they arrived.
    std::optional<QByteArray> Take(qsizetype count);
    // The next whole record, valid until the next Append; nothing until it arrived.
    std::optional<QByteArrayView> Next();
    // Bytes arrived and not taken yet.
    qsizetype Buffered() const { return buffer_.size() - start_; }

  private:
    QByteArray buffer_;
    qsizetype start_ = 0;  // of buffer_, taken so far
};

}  // namespace lanchat::transfer
