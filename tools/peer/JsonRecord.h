#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "chat/ChatRoomWindow.h"
#include "tools/peer/RecordingFormatter.h"

namespace lanchat {

// One pane line as one compact JSON object and a line feed, in UTF-8, for scripts: time
// (ISO 8601 with the UTC offset), pane, sender, nickname, target, private, face and text.
// Bytes that are not code page 936 show as U+FFFD, as in the text output.
QByteArray JsonRecord(Pane pane, qint32 faceIndex, const ChatLineFields& line);
// The same with what the room knows of the line beside it: sealed and suspect, and the id of
// one of the local user's lines whose delivery is followed (only for those).
QByteArray JsonRecord(Pane pane, qint32 faceIndex, const ChatLineFields& line,
                      const LineMarks& marks);

// Where one of the local user's followed lines went, as a record of its own: event
// "delivered", "queued" (the receiver is away) or "undelivered" (with the reason), and the
// id the line's record carried. Nothing while the line is being sent.
QByteArray OwnLineRecord(const QDateTime& time, quint64 id, OwnLineState state,
                         const QString& reason);

// A participant's program proved a key other than the one met before: event "key-changed",
// the sender's address and its nickname.
QByteArray KeyChangedRecord(const QDateTime& time, const QByteArray& address,
                            const QByteArray& nickname);

}  // namespace lanchat
