#pragma once

#include <QByteArray>

#include "chat/ChatRoomWindow.h"
#include "tools/peer/RecordingFormatter.h"

namespace lanchat {

// One pane line as one compact JSON object and a line feed, in UTF-8, for scripts: time
// (ISO 8601 with the UTC offset), pane, sender, nickname, target, private, face and text.
// Bytes that are not code page 936 show as U+FFFD, as in the text output.
QByteArray JsonRecord(Pane pane, qint32 faceIndex, const ChatLineFields& line);

}  // namespace lanchat
