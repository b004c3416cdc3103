#include "tools/peer/JsonRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "chat/Cp936Text.h"
#include "tools/peer/TerminalText.h"

namespace lanchat {

QByteArray JsonRecord(Pane pane, qint32 faceIndex, const ChatLineFields& line) {
    const QJsonObject object{
        {QStringLiteral("time"),
         line.time.toOffsetFromUtc(line.time.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("pane"), PaneName(pane)},
        {QStringLiteral("sender"), DecodeCp936(line.sender)},
        {QStringLiteral("nickname"), DecodeCp936(line.nickname)},
        {QStringLiteral("target"), DecodeCp936(line.target)},
        {QStringLiteral("private"), line.isPrivate},
        {QStringLiteral("face"), faceIndex},
        {QStringLiteral("text"), DecodeCp936(line.text)},
    };
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Qt's writer escapes C0 but leaves DEL raw; it can only stand inside a string, where the
    // escape means the same.
    json.replace('\x7f', "\\u007f");
    return json + '\n';
}

}  // namespace lanchat
