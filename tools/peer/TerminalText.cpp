#include "tools/peer/TerminalText.h"

#include "chat/Cp936Text.h"

namespace lanchat {

QString EscapeControls(QStringView text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if (code == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (code == u'\r') {
            escaped += QStringLiteral("\\r");
        } else if (code == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (code == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (code < 0x20 || code == 0x7f) {
            escaped += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        } else {
            escaped += character;
        }
    }
    return escaped;
}

QString PaneName(Pane pane) {
    return pane == Pane::Public ? QStringLiteral("public") : QStringLiteral("for-me");
}

QByteArray TextRecord(Pane pane, qint32 faceIndex, const QByteArray& line) {
    const qsizetype split = line.indexOf('\r');
    const QByteArrayView head = split < 0 ? QByteArrayView() : QByteArrayView(line).first(split);
    const QByteArrayView body =
        split < 0 ? QByteArrayView(line) : QByteArrayView(line).sliced(split + 1);
    const QString record = u'[' + PaneName(pane) + u' ' + QString::number(faceIndex) +
                           QStringLiteral("] ") + EscapeControls(DecodeCp936(head)) + u'\t' +
                           EscapeControls(DecodeCp936(body)) + u'\n';
    return record.toUtf8();
}

}  // namespace lanchat
