/*
 * Builds and parses the clear parts of a sealed connection. The locator and the pre-shared key are
 * both derived from the offer token, each under its own label. The sealed open header is the
 * magic, one version byte, then the 32-byte locator. RecordReader buffers arriving bytes, hands
 * out the clear header through Take, and then hands out length-prefixed records through Next.
 */
#include "transfer/SealedWire.h"

#include <QtEndian>

#include "crypto/Hashes.h"
#include "seal/ByteSpans.h"

namespace lanchat::transfer {

namespace {

using seal::AsBytes;
using seal::AsView;

// Distinct labels make the same token give a different digest for the locator than the input
// behind the key.
constexpr QByteArrayView kLocatorLabel = "lanchat transfer locator 1";
constexpr QByteArrayView kPskLabel = "lanchat transfer psk 1";
constexpr QByteArrayView kPrologueLabel = "lanchat sealed transfer 1";

}  // namespace

QByteArray OfferLocator(QByteArrayView token) {
    const crypto::Digest digest = crypto::Sha256({AsBytes(kLocatorLabel), AsBytes(token)});
    return AsView(digest).toByteArray();
}

crypto::SymmetricKey OfferPsk(QByteArrayView token) {
    // Hkdf2 yields two outputs; only the first becomes the key.
    return crypto::SymmetricKey(crypto::Hkdf2(AsBytes(kPskLabel), AsBytes(token))[0].View());
}

QByteArray SealedPrologue(QByteArrayView sealedOpen) {
    return kPrologueLabel.toByteArray().append(sealedOpen);
}

// The locator is appended as given, so the header is kSealedOpenSize bytes only when the locator
// is 32 bytes.
QByteArray EncodeSealedOpen(QByteArrayView locator) {
    QByteArray header = kSealedMagic.toByteArray();
    header.append(static_cast<char>(kSealedVersion));
    header.append(locator);
    return header;
}

// Bytes past the header are ignored: 40 bytes with the right magic and version give the locator at
// offsets 5 through 36.
std::optional<QByteArray> DecodeSealedOpen(QByteArrayView bytes) {
    if (bytes.size() < kSealedOpenSize || !bytes.startsWith(kSealedMagic) ||
        static_cast<quint8>(bytes[kSealedMagic.size()]) != kSealedVersion) {
        return std::nullopt;
    }
    return bytes.sliced(kSealedMagic.size() + 1, kLocatorSize).toByteArray();
}

void AppendRecord(QByteArray& wire, QByteArrayView record) {
    Q_ASSERT(record.size() <= kRecordLimit);
    char length[kRecordHeaderSize];
    // The length is 2 bytes, little-endian, so a 300-byte record gets the header bytes 0x2C 0x01.
    qToLittleEndian(static_cast<quint16>(record.size()), length);
    wire.append(length, kRecordHeaderSize);
    wire.append(record);
}

void RecordReader::Append(QByteArrayView bytes) {
    // What was taken goes before the buffer grows: at most a record's worth stays behind.
    if (start_ > 0) {
        // Compacting only here keeps the views returned by Next valid until the next Append.
        buffer_.remove(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<QByteArray> RecordReader::Take(qsizetype count) {
    if (Buffered() < count) {
        return std::nullopt;
    }
    // Unlike Next, Take returns a copy, so the header outlives later Appends.
    QByteArray taken = buffer_.sliced(start_, count);
    start_ += count;
    return taken;
}

std::optional<QByteArrayView> RecordReader::Next() {
    if (Buffered() < kRecordHeaderSize) {
        return std::nullopt;
    }
    // The length is read without consuming it; while the body is incomplete start_ stays put, and
    // the next call reads the same header again.
    const qsizetype size = qFromLittleEndian<quint16>(buffer_.constData() + start_);
    if (Buffered() < kRecordHeaderSize + size) {
        return std::nullopt;
    }
    const QByteArrayView record = QByteArrayView(buffer_).sliced(start_ + kRecordHeaderSize, size);
    start_ += kRecordHeaderSize + size;
    return record;
}

}  // namespace lanchat::transfer
