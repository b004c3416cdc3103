#pragma once

// What lanchat-peer prints for people: text from the network with every control character
// shown as a visible escape, so nothing in it can move the cursor, retitle the terminal,
// write the clipboard or start a new output line.

#include <QByteArray>
#include <QString>
#include <cstdio>

#include "chat/ChatRoomWindow.h"

namespace lanchat {

// "\\" for a backslash, "\r", "\n" and "\t", and "\xNN" for every other control character,
// so the text can be read back exactly. Code page 936 decodes to no control characters but
// C0 and DEL.
QString EscapeControls(QStringView text);

// One pane line as one output line, in UTF-8: "[public 12] head<TAB>body\n". The head ends at
// the line's first CR. A raw tab shows only there, since every tab in the texts is escaped.
// Bytes that are not code page 936 show as U+FFFD, as the desktop panes show them.
// The line's marks go before the head, where no text from the network can stand:
// "(sealed) ", "(suspect) ", and "(sealed, line 3) " for a followed line of the local user.
QByteArray TextRecord(Pane pane, qint32 faceIndex, const QByteArray& line,
                      const LineMarks& marks = {});

// Where one of the local user's followed lines went, as one output line ("[line 3] delivered");
// nothing while it is being sent.
QByteArray OwnLineText(quint64 id, OwnLineState state, const QString& reason);

// A participant's program proved a key other than the one met before, as one output line.
QByteArray KeyChangedText(const QByteArray& address, const QByteArray& nickname);

// Prints text and a line feed to stream, in the locale's encoding, for what the program says
// of itself.
void PrintLine(std::FILE* stream, const QString& text);

// "public" or "for-me".
QString PaneName(Pane pane);

}  // namespace lanchat
