/*
 * Writes and reads two small byte layouts: a line's fields (a version byte, an encoding byte, a
 * 32-bit face index, then the text) and a carried record (four magic bytes, a version byte, a kind
 * byte, then the payload). Each decoder reads the fixed header through ByteReader and gives
 * nothing if the reader failed or the version, encoding or magic does not match. Every byte after
 * the header becomes the body.
 */
#include "sealedlines/SealedRecords.h"

#include "common/ByteStream.h"

namespace lanchat::sealedlines {

namespace {

constexpr quint8 kLineVersion = 1;
// How the text is written; code page 936 is the only one yet.
constexpr quint8 kCp936 = 1;
// 1 version byte + 1 encoding byte + 4 bytes of the qint32 face index; it must change with the
// fields written in EncodeLineFields.
constexpr qsizetype kLineHeaderSize = 6;

constexpr QByteArrayView kCarriedMagic{"LCSX"};
constexpr quint8 kCarriedVersion = 1;
// 4 magic bytes + 1 version byte + 1 kind byte.
constexpr qsizetype kCarriedHeaderSize = 6;

}  // namespace

QByteArray EncodeLineFields(const LineFields& fields) {
    return ByteWriter()
        .Put<quint8>(kLineVersion)
        .Put<quint8>(kCp936)
        .Put<qint32>(fields.faceIndex)
        .Bytes(fields.text)
        .Take();
}

std::optional<LineFields> DecodeLineFields(QByteArrayView bytes) {
    ByteReader reader(bytes);
    const quint8 version = reader.Get<quint8>();
    const quint8 encoding = reader.Get<quint8>();
    const qint32 face = reader.Get<qint32>();
    if (reader.Failed() || version != kLineVersion || encoding != kCp936) {
        return std::nullopt;
    }
    // The body is sliced from the whole input, not from the reader, so it relies on
    // kLineHeaderSize matching what the three Get calls consumed; for example, an 8-byte input
    // gives 2 bytes of text and a 6-byte input gives empty text.
    return LineFields{face, bytes.sliced(kLineHeaderSize).toByteArray()};
}

QByteArray EncodeCarried(const CarriedRecord& record) {
    return ByteWriter()
        .Bytes(kCarriedMagic)
        .Put<quint8>(kCarriedVersion)
        .Put<quint8>(record.kind)
        .Bytes(record.payload)
        .Take();
}

std::optional<CarriedRecord> DecodeCarried(QByteArrayView bytes) {
    ByteReader reader(bytes);
    const QByteArrayView magic = reader.Bytes(kCarriedMagic.size());
    const quint8 version = reader.Get<quint8>();
    const quint8 kind = reader.Get<quint8>();
    if (reader.Failed() || magic != kCarriedMagic || version != kCarriedVersion) {
        return std::nullopt;
    }
    // As in DecodeLineFields, kCarriedHeaderSize must equal the magic size plus the two single
    // bytes read.
    return CarriedRecord{kind, bytes.sliced(kCarriedHeaderSize).toByteArray()};
}

}  // namespace lanchat::sealedlines
