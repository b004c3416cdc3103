#pragma once

#include <QDateTime>

#include "chat/ChatRoomWindow.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/PeerTable.h"

namespace lanchat {

// What one pane line was made of, as it arrived or was sent; texts in code page 936.
struct ChatLineFields {
    QDateTime time;
    QByteArray sender;    // empty for the program's own notices
    QByteArray nickname;  // the sender's, when the line was formatted
    QByteArray target;
    bool isPrivate = false;  // sent to the target alone
    QByteArray text;
};

// Formats lines with another formatter and keeps the fields of the last one, for the JSON
// output: the room shows every line right after formatting it.
class RecordingFormatter final : public LineFormatter {
  public:
    RecordingFormatter(const LineFormatter& formatter, const PeerTable& peers,
                       const TChatUser& localUser, const Clock& clock);

    QByteArray FormatChatLine(const QByteArray& sender, const QByteArray& target, bool isPrivate,
                              const QByteArray& text) const override;

    const ChatLineFields& LastLine() const { return lastLine_; }

  private:
    QByteArray NicknameOf(const QByteArray& sender) const;

    const LineFormatter& formatter_;
    const PeerTable& peers_;
    const TChatUser& localUser_;
    const Clock& clock_;
    // Formatting is const to the room; keeping the fields is this class's own business.
    mutable ChatLineFields lastLine_;
};

}  // namespace lanchat
