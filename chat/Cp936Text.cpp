#include "chat/Cp936Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lanchat {

namespace {
// Debian's Qt reaches GBK through ICU, which only answers to the name.
constexpr const char* kCodecName = "GBK";

// Opening an ICU converter costs more than converting a chat line, so each thread keeps one
// of each; stateless, so no call sees what an earlier one left.
QStringDecoder& Decoder() {
    thread_local QStringDecoder decoder(kCodecName, QStringConverter::Flag::Stateless);
    return decoder;
}

QStringEncoder& Encoder() {
    thread_local QStringEncoder encoder(kCodecName, QStringConverter::Flag::Stateless);
    return encoder;
}

}  // namespace

QString DecodeCp936(QByteArrayView bytes) {
    // ICU silently drops a lead byte left at the very end; behind a terminator it shows
    // as U+FFFD like any other broken sequence.
    QByteArray terminated = bytes.toByteArray();
    terminated.append('\0');
    QString text = Decoder().decode(terminated);
    text.chop(1);
    return text;
}

QString DecodeCp936Lines(QByteArrayView bytes) {
    QString text = DecodeCp936(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QByteArray EncodeCp936(QStringView text) {
    return Encoder().encode(text);
}

QByteArray Cp936FromUtf8(std::u8string_view utf8) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(utf8.data()),
                               static_cast<qsizetype>(utf8.size()));
    return EncodeCp936(QString::fromUtf8(bytes));
}

}  // namespace lanchat
