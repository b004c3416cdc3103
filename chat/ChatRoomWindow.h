#pragma once

// What the chat room needs of the window it lives in, and of the line formatter. The
// window implements these later; tests and the terminal peer implement them now.

#include <QByteArray>
#include <QString>
#include <vector>

#include "chat/PrivateCourier.h"

namespace lanchat {

enum class Pane {
    Public,  // every public line and the notices
    ForMe,   // lines aimed at the local user, and the local user's own lines
};

// What a pane line is beside its text.
struct LineMarks {
    // One of the local user's lines whose delivery is followed (PrivateCourier), or 0.
    quint64 ownLineId = 0;
    // Came or goes sealed between lanchat programs, under the peer's pinned key.
    bool sealed = false;
    // A plain line that cannot be what it claims to be.
    bool suspect = false;
    friend bool operator==(const LineMarks&, const LineMarks&) = default;
};

class ChatRoomWindow {
  public:
    virtual ~ChatRoomWindow() = default;

    virtual void AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) = 0;
    // Many lines at once, as when a crowd leaves; a window may skip what its pane would
    // drop at once anyway.
    virtual void AddChatLines(Pane pane, qint32 faceIndex, const std::vector<QByteArray>& lines) {
        for (const QByteArray& line : lines) {
            AddChatLine(pane, faceIndex, line);
        }
    }

    // A line with marks; a window that shows none of them shows the line.
    virtual void AddMarkedLine(Pane pane, qint32 faceIndex, const QByteArray& line,
                               const LineMarks& /*marks*/) {
        AddChatLine(pane, faceIndex, line);
    }
    // Where one of the local user's followed lines stands now; reason says why for Undelivered.
    virtual void SetOwnLineState(quint64 /*id*/, OwnLineState /*state*/,
                                 const QString& /*reason*/) {}

    // The entry line, in code page 936.
    virtual QByteArray EntryText() const = 0;
    virtual void SetEntryText(const QByteArray& text) = 0;
    virtual void ClearEntryAndFocus() = 0;
    virtual bool PrivateChecked() const = 0;
    virtual qint32 CurrentFace() const = 0;

    // A line for the local user arrived, from the sender's address, with the sender's name as
    // shown and the body as the pane shows it: alert unless the program is the active one or
    // an alert is already running.
    virtual void AlertIfInactive(const QByteArray& sender, const QByteArray& shownName,
                                 const QByteArray& body) = 0;

    // Every failure, also the same one again at each tick. Once the room runs, returns
    // without waiting for the user, so that ticks and deliveries go on behind the error.
    virtual void ShowError(const QString& message) = 0;
};

class LineFormatter {
  public:
    virtual ~LineFormatter() = default;

    // The head, a carriage return and the body of one pane line. An empty sender aimed at
    // everyone is a notice of the program itself.
    virtual QByteArray FormatChatLine(const QByteArray& sender, const QByteArray& target,
                                      bool isPrivate, const QByteArray& text) const = 0;
};

}  // namespace lanchat
