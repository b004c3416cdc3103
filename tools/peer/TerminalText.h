#pragma once

// What lanchat-peer prints for people: text from the network with every control character
// shown as a visible escape, so nothing in it can move the cursor, retitle the terminal,
// write the clipboard or start a new output line.

#include <QByteArray>
#include <QString>

#include "chat/ChatRoomWindow.h"

namespace lanchat {

// "\\" for a backslash, "\r", "\n" and "\t", and "\xNN" for every other control character,
// so the text can be read back exactly. Code page 936 decodes to no control characters but
// C0 and DEL.
QString EscapeControls(QStringView text);

// One pane line as one output line, in UTF-8: "[public 12] head<TAB>body\n". The head ends at
// the line's first CR. A raw tab shows only there, since every tab in the texts is escaped.
// Bytes that are not code page 936 show as U+FFFD, as the desktop panes show them.
QByteArray TextRecord(Pane pane, qint32 faceIndex, const QByteArray& line);

// "public" or "for-me".
QString PaneName(Pane pane);

}  // namespace lanchat
