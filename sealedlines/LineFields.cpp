/*
 * Packs a line's face and text into bytes and reads them back: a version byte, an encoding byte
 * and a 32-bit face, then the text. Decoding gives nothing when the header is short or names
 * another version or encoding.
 */
#include "sealedlines/LineFields.h"

#include "common/ByteStream.h"

namespace lanchat::sealedlines {

namespace {

constexpr quint8 kVersion = 1;
// How the text is written; code page 936 is the only one yet.
constexpr quint8 kCp936 = 1;

}  // namespace

QByteArray EncodeLineFields(const LineFields& fields) {
    return ByteWriter()
        .Put<quint8>(kVersion)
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
    if (reader.Failed() || version != kVersion || encoding != kCp936) {
        return std::nullopt;
    }
    // The text is everything after the six header bytes (1 + 1 + 4).
    return LineFields{face, bytes.sliced(6).toByteArray()};
}

}  // namespace lanchat::sealedlines
