#pragma once

#include <QByteArray>
#include <cstdio>

#include "chat/ChatRoomWindow.h"
#include "chat/Clock.h"
#include "tools/peer/RecordingFormatter.h"

namespace lanchat {

// The chat room's window on a terminal: every pane line, and what became of the local user's
// followed lines, is printed as one output line, as text for people or as JSON for scripts.
class ConsoleWindow final : public ChatRoomWindow {
  public:
    enum class Output { Text, Json };

    // Prints to out; the JSON output takes each line's fields from the formatter the room uses,
    // and the time of the other records from the clock.
    ConsoleWindow(Output output, const RecordingFormatter& formatter, const Clock& clock,
                  std::FILE* out);

    void AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) override;
    void AddMarkedLine(Pane pane, qint32 faceIndex, const QByteArray& line,
                       const LineMarks& marks) override;
    void SetOwnLineState(quint64 id, OwnLineState state, const QString& reason) override;
    // The participant's program proved a key other than the one met before.
    void ShowKeyChanged(const QByteArray& address, const QByteArray& nickname);

    // The marks of the last line printed: after a send, whether the room's courier took it.
    const LineMarks& LastMarks() const { return lastMarks_; }

    // The terminal has no entry line or check box; lines to send come from standard input.
    QByteArray EntryText() const override { return {}; }
    void SetEntryText(const QByteArray&) override {}
    void ClearEntryAndFocus() override {}
    bool PrivateChecked() const override { return false; }
    qint32 CurrentFace() const override { return 0; }
    void AlertIfInactive(const QByteArray&, const QByteArray&, const QByteArray&) override {}

    void ShowError(const QString& message) override;

  private:
    void Print(const QByteArray& record);

    Output output_;
    const RecordingFormatter& formatter_;
    const Clock& clock_;
    std::FILE* out_;
    LineMarks lastMarks_;
};

}  // namespace lanchat
