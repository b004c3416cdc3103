/*
 * Builds the JSON lines the peer prints. A pane line becomes an object with time, pane, decoded
 * sender, nickname, target, private flag, face and text, and optionally its marks. Own-line states
 * and key changes become event records of their own. Every record passes through Record, which
 * writes compact JSON, escapes DEL and appends a line feed, so each record is exactly one output
 * line.
 */
#include "tools/peer/JsonRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "chat/Cp936Text.h"
#include "tools/peer/TerminalText.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

QString TimeText(const QDateTime& time) {
    // Converts to a fixed offset equal to the time's own, so the ISO text carries the numeric UTC
    // offset of that moment.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonObject LineObject(Pane pane, qint32 faceIndex, const ChatLineFields& line) {
    return {
        {u"time"_s, TimeText(line.time)},
        {u"pane"_s, PaneName(pane)},
        {u"sender"_s, DecodeCp936(line.sender)},
        {u"nickname"_s, DecodeCp936(line.nickname)},
        {u"target"_s, DecodeCp936(line.target)},
        {u"private"_s, line.isPrivate},
        {u"face"_s, faceIndex},
        {u"text"_s, DecodeCp936(line.text)},
    };
}

QByteArray Record(const QJsonObject& object) {
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Qt's writer escapes C0 but leaves DEL raw; it can only stand inside a string, where the
    // escape means the same.
    json.replace('\x7f', "\\u007f");
    return json + '\n';
}

}  // namespace

QByteArray JsonRecord(Pane pane, qint32 faceIndex, const ChatLineFields& line) {
    return Record(LineObject(pane, faceIndex, line));
}

QByteArray JsonRecord(Pane pane, qint32 faceIndex, const ChatLineFields& line,
                      const LineMarks& marks) {
    QJsonObject object = LineObject(pane, faceIndex, line);
    object.insert(u"sealed"_s, marks.sealed);
    object.insert(u"suspect"_s, marks.suspect);
    // Only lines whose delivery is followed carry a nonzero id; for all others the field is left
    // out.
    if (marks.ownLineId != 0) {
        // QJsonObject takes signed 64-bit numbers, not unsigned ones, hence the cast.
        object.insert(u"id"_s, static_cast<qint64>(marks.ownLineId));
    }
    return Record(object);
}

QByteArray OwnLineRecord(const QDateTime& time, quint64 id, OwnLineState state,
                         const QString& reason) {
    QJsonObject object{{u"time"_s, TimeText(time)}, {u"id"_s, static_cast<qint64>(id)}};
    switch (state) {
        case OwnLineState::Sending:
            // An empty record: ConsoleWindow's Print then writes zero bytes, so nothing appears
            // while the line is being sent.
            return {};
        case OwnLineState::Delivered:
            object.insert(u"event"_s, u"delivered"_s);
            break;
        case OwnLineState::Away:
            object.insert(u"event"_s, u"queued"_s);
            break;
        case OwnLineState::Undelivered:
            object.insert(u"event"_s, u"undelivered"_s);
            object.insert(u"reason"_s, reason);
            break;
    }
    return Record(object);
}

QByteArray KeyChangedRecord(const QDateTime& time, const QByteArray& address,
                            const QByteArray& nickname) {
    return Record({{u"time"_s, TimeText(time)},
                   {u"event"_s, u"key-changed"_s},
                   {u"sender"_s, DecodeCp936(address)},
                   {u"nickname"_s, DecodeCp936(nickname)}});
}

}  // namespace lanchat
