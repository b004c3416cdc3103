#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "chat/ShownLineLog.h"

namespace lanchat {

// Lines the recorder counted but did not keep, told by one line of the history in their
// place.
struct NotKept {
    qint64 lines = 0;
    // 0: the disk could not keep up, or the program closed first. 1: the line's sender sent
    // faster than the history keeps. More: that many participants together did.
    qint32 participants = 0;

    bool operator==(const NotKept&) const = default;
};

// One line to keep: what the room showed, when, and to whom.
struct KeptLine {
    QDateTime keptAt;  // local time with its offset from UTC
    ShownLine line;
    QByteArray localAddress = {};  // the local user's, which the panes call 我
    NotKept notKept = {};          // set on the line that tells of lines not kept
};

// One line as the store gives it back. Texts are code page 936, as they were shown.
struct HistoryLine {
    qint64 id = 0;                // grows in the order lines were kept; the cursor of a page
    qint64 keptAtMs = 0;          // UTC, milliseconds since the epoch
    qint32 utcOffsetSeconds = 0;  // the local offset from UTC when it was kept
    bool inPublic = false;
    bool inForMe = false;
    QByteArray sender;  // empty for the program's own notices
    QByteArray nickname;
    QByteArray machineId;
    QByteArray target;
    bool isPrivate = false;
    qint32 faceIndex = 0;
    QByteArray text;
    QString unicodeText;  // the text decoded, as searched
    // Came or went sealed; a plain line that cannot be what it claims. Lines kept before the
    // history kept these have neither.
    bool sealed = false;
    bool suspect = false;
    QByteArray localAddress;  // the local user's when it was kept
    NotKept notKept;          // set on a line that tells of lines not kept; its text is empty

    // The time it was kept, in the local time of then.
    QDateTime KeptAt() const;
};

}  // namespace lanchat
