#pragma once

// Where the room reports each line it puts in a pane, as the facts behind the formatted
// text, so that a store of what was said can keep it. The room never waits on it.

#include <QByteArray>
#include <span>

#include "chat/RoomListener.h"

namespace lanchat {

struct ShownLine {
    bool inPublic = false;
    bool inForMe = false;
    QByteArray sender;  // the sender's address; empty for the program's own notices
    QByteArray nickname;
    QByteArray machineId;
    QByteArray target;
    bool isPrivate = false;
    qint32 faceIndex = 0;
    QByteArray text;  // the body as received or sent, in code page 936
    // Came or went sealed; a plain line that cannot be what it claims.
    bool sealed = false;
    bool suspect = false;
    // For a notice that a participant joined or left, that participant's address. Not kept:
    // the history names the participant by the nickname in the text.
    QByteArray about = {};
};

class ShownLineLog : public RoomListener {
  public:
    virtual ~ShownLineLog() = default;
    virtual void Keep(std::span<const ShownLine> lines) = 0;
};

}  // namespace lanchat
