#pragma once

// What a sealed private line holds inside its delivery record (docs/delivery-records.md): the
// face and the text. Bytes in, a value or nothing out.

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

}  // namespace lanchat::sealedlines
