#pragma once

// The records the delivery layer hands to the sealing layer, before encryption: a private line
// and a receipt. Bytes in, a value or nothing out; docs/delivery-records.md gives the layout.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace lanchat::delivery {

// A sealed datagram stays under the chat's 2048 bytes with room for the transport's header,
// tag and the line record's own fields.
inline constexpr qsizetype kLineBytesLimit = 1900;

// A line of a sender's stream. Sequences start at 1; every sequence below oldest is settled by
// the sender (acknowledged or given up), so the receiver need not wait for it.
struct LineRecord {
    quint64 epoch = 0;
    quint64 sequence = 0;
    quint64 oldest = 0;
    // The line's own fields, opaque here.
    QByteArray line;
    friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

// What the receiver has of a stream: every sequence up to cumulative shown, and bit i of
// following set when cumulative + 1 + i is held after a gap.
struct ReceiptRecord {
    quint64 epoch = 0;
    quint64 cumulative = 0;
    quint64 following = 0;
    friend bool operator==(const ReceiptRecord&, const ReceiptRecord&) = default;
};

QByteArray EncodeLine(const LineRecord& record);
std::optional<LineRecord> DecodeLine(QByteArrayView bytes);

QByteArray EncodeReceipt(const ReceiptRecord& receipt);
std::optional<ReceiptRecord> DecodeReceipt(QByteArrayView bytes);

}  // namespace lanchat::delivery
