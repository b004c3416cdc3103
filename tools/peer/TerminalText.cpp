/*
 * Turns network text and line states into terminal output lines. Every piece of decoded network
 * text passes through EscapeControls; TextRecord, OwnLineText and KeyChangedText each build one
 * complete UTF-8 line ending in a line feed. PrintLine is for the program's own messages and
 * writes in the locale's encoding instead.
 */
#include "tools/peer/TerminalText.h"

#include <QStringList>

#include "chat/Cp936Text.h"

namespace lanchat {

QString EscapeControls(QStringView text) {
    QString escaped;
    // Escaping only ever lengthens the text, so the input size is a lower bound.
    escaped.reserve(text.size());
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        // The backslash itself is doubled, so a "\n" in the output can only come from a newline
        // and not from a literal backslash followed by n.
        if (code == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (code == u'\r') {
            escaped += QStringLiteral("\\r");
        } else if (code == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (code == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (code < 0x20 || code == 0x7f) {
            // Two hex digits, zero-padded: 0x07 gives "\x07" and 0x1b gives "\x1b".
            escaped += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        } else {
            escaped += character;
        }
    }
    return escaped;
}

void PrintLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

QString PaneName(Pane pane) {
    return pane == Pane::Public ? QStringLiteral("public") : QStringLiteral("for-me");
}

namespace {

QString MarksText(const LineMarks& marks) {
    QStringList words;
    if (marks.sealed) {
        words.append(QStringLiteral("sealed"));
    }
    if (marks.suspect) {
        words.append(QStringLiteral("suspect"));
    }
    if (marks.ownLineId != 0) {
        words.append(QStringLiteral("line %1").arg(marks.ownLineId));
    }
    return words.isEmpty() ? QString()
                           : u'(' + words.join(QStringLiteral(", ")) + QStringLiteral(") ");
}

}  // namespace

QByteArray TextRecord(Pane pane, qint32 faceIndex, const QByteArray& line, const LineMarks& marks) {
    // Only the first CR splits; any later CR stays in the body and is escaped as "\r". With no CR
    // the head is empty, so the record is the bracket, the marks, a tab and the whole line.
    const qsizetype split = line.indexOf('\r');
    const QByteArrayView head = split < 0 ? QByteArrayView() : QByteArrayView(line).first(split);
    const QByteArrayView body =
        split < 0 ? QByteArrayView(line) : QByteArrayView(line).sliced(split + 1);
    const QString record = u'[' + PaneName(pane) + u' ' + QString::number(faceIndex) +
                           QStringLiteral("] ") + MarksText(marks) +
                           EscapeControls(DecodeCp936(head)) + u'\t' +
                           EscapeControls(DecodeCp936(body)) + u'\n';
    return record.toUtf8();
}

QByteArray OwnLineText(quint64 id, OwnLineState state, const QString& reason) {
    QString text = QStringLiteral("[line %1] ").arg(id);
    switch (state) {
        case OwnLineState::Sending:
            // An empty result lets callers print nothing for a line still being sent.
            return {};
        case OwnLineState::Delivered:
            text += QStringLiteral("delivered");
            break;
        case OwnLineState::Away:
            text += QStringLiteral("queued until the receiver is back");
            break;
        case OwnLineState::Undelivered:
            text += QStringLiteral("undelivered");
            if (!reason.isEmpty()) {
                // The reason is escaped like network text and added only when there is one.
                text += QStringLiteral(": ") + EscapeControls(reason);
            }
            break;
    }
    return (text + u'\n').toUtf8();
}

QByteArray KeyChangedText(const QByteArray& address, const QByteArray& nickname) {
    const QString who =
        EscapeControls(DecodeCp936(nickname)) + u'[' + EscapeControls(DecodeCp936(address)) + u']';
    // The address is shown twice: in brackets after the nickname, and in the suggested command.
    return (QStringLiteral("[key changed] ") + who +
            QStringLiteral(" proved a key other than the one met before; compare safety numbers "
                           "(lanchat-peer identity --with ") +
            EscapeControls(DecodeCp936(address)) + QStringLiteral(")\n"))
        .toUtf8();
}

}  // namespace lanchat
