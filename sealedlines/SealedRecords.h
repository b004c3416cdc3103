#pragma once

// What the chat seals besides the delivery records: the fields of a private line inside its line
// record (docs/delivery-records.md), and the records of file transfer carried in a transport
// of their own (docs/sealed-datagrams.md). Bytes in, a value or nothing out.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace lanchat::sealedlines {

struct LineFields {
    qint32 faceIndex = 0;
    QByteArray text;  // code page 936, as the panes take it
    friend bool operator==(const LineFields&, const LineFields&) = default;
};

QByteArray EncodeLineFields(const LineFields& fields);
std::optional<LineFields> DecodeLineFields(QByteArrayView bytes);

// A datagram payload of one of file transfer's kinds, as it would go in plain.
struct CarriedRecord {
    quint8 kind = 0;
    QByteArray payload;
    friend bool operator==(const CarriedRecord&, const CarriedRecord&) = default;
};

QByteArray EncodeCarried(const CarriedRecord& record);
std::optional<CarriedRecord> DecodeCarried(QByteArrayView bytes);

}  // namespace lanchat::sealedlines
