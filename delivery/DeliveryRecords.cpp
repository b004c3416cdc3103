/*
 * Encodes the two delivery records as tagged byte strings that share one magic and version but
 * differ in their type byte. Decoding refuses input whose tag does not open, that the reader does
 * not find complete, or whose values break the records' rules.
 */
#include "delivery/DeliveryRecords.h"

#include "common/ByteStream.h"

namespace lanchat::delivery {

namespace {

constexpr QByteArrayView kMagic{"LCDV"};
constexpr quint8 kVersion = 1;

// The type is passed to both StartTagged and OpenTagged, so each decoder asks for its own kind of
// record.
enum RecordType : quint8 {
    kTypeLine = 1,
    kTypeReceipt = 2,
};

ByteWriter Start(RecordType type) {
    return StartTagged(kMagic, kVersion, type);
}

std::optional<ByteReader> Open(QByteArrayView bytes, RecordType type) {
    return OpenTagged(bytes, kMagic, kVersion, type);
}

}  // namespace

// Fields go out in the order DecodeLine reads them: epoch, sequence, oldest, then the line after a
// 16-bit length.
QByteArray EncodeLine(const LineRecord& record) {
    return Start(kTypeLine)
        .Put<quint64>(record.epoch)
        .Put<quint64>(record.sequence)
        .Put<quint64>(record.oldest)
        .Put<quint16>(static_cast<quint16>(record.line.size()))
        .Bytes(record.line)
        .Take();
}

std::optional<LineRecord> DecodeLine(QByteArrayView bytes) {
    std::optional<ByteReader> reader = Open(bytes, kTypeLine);
    if (!reader) {
        return std::nullopt;
    }
    LineRecord record;
    record.epoch = reader->Get<quint64>();
    record.sequence = reader->Get<quint64>();
    record.oldest = reader->Get<quint64>();
    const quint16 size = reader->Get<quint16>();
    // Every field is read before any check, and Complete is consulted once at the end.
    record.line = reader->Bytes(size).toByteArray();
    // The oldest line still offered is at most this one, and sequences start at 1.
    if (!reader->Complete() || size > kLineBytesLimit || record.epoch == 0 || record.oldest == 0 ||
        record.oldest > record.sequence) {
        // For example, oldest 3 with sequence 2 is refused, while oldest 1 with sequence 1 passes.
        return std::nullopt;
    }
    return record;
}

// Epoch, cumulative, following, in the order DecodeReceipt reads them.
QByteArray EncodeReceipt(const ReceiptRecord& receipt) {
    return Start(kTypeReceipt)
        .Put<quint64>(receipt.epoch)
        .Put<quint64>(receipt.cumulative)
        .Put<quint64>(receipt.following)
        .Take();
}

std::optional<ReceiptRecord> DecodeReceipt(QByteArrayView bytes) {
    std::optional<ByteReader> reader = Open(bytes, kTypeReceipt);
    if (!reader) {
        return std::nullopt;
    }
    ReceiptRecord receipt;
    receipt.epoch = reader->Get<quint64>();
    receipt.cumulative = reader->Get<quint64>();
    receipt.following = reader->Get<quint64>();
    // The sequence after the cumulative one is missing, or it would be counted in it.
    if (!reader->Complete() || receipt.epoch == 0 || (receipt.following & 1) != 0) {
        // For example, cumulative 5 with bit 0 set would say that 6 is held after a gap. But 6
        // directly follows 5, so it would have been counted in cumulative.
        return std::nullopt;
    }
    return receipt;
}

}  // namespace lanchat::delivery
