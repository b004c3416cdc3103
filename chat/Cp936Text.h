#pragma once

// The chat's text is code page 936 (GBK) bytes, on the wire and in every file and resource.
// This is the one place where those bytes meet Qt's Unicode strings.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string_view>

namespace lanchat {

// Invalid byte sequences decode to U+FFFD; nothing throws.
QString DecodeCp936(QByteArrayView bytes);

// For multi-line editors: CR LF and lone CRs become the LF Qt breaks lines at.
QString DecodeCp936Lines(QByteArrayView bytes);

// Characters code page 936 lacks come out as a substitute character.
QByteArray EncodeCp936(QStringView text);

// The program's own texts are written in UTF-8 in the source and converted here.
QByteArray Cp936FromUtf8(std::u8string_view utf8);

}  // namespace lanchat
