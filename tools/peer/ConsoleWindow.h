#pragma once

#include <QByteArray>
#include <cstdio>

#include "chat/ChatRoomWindow.h"
#include "tools/peer/RecordingFormatter.h"

namespace lanchat {

// The chat room's window on a terminal: every pane line is printed as one output line, as
// text for people or as JSON for scripts.
class ConsoleWindow final : public ChatRoomWindow {
  public:
    enum class Output { Text, Json };

    // Prints to out; the JSON output takes each line's fields from the formatter the room uses.
    ConsoleWindow(Output output, const RecordingFormatter& formatter, std::FILE* out);

    void AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) override;

    // The terminal has no entry line or check box; lines to send come from standard input.
    QByteArray EntryText() const override { return {}; }
    void SetEntryText(const QByteArray&) override {}
    void ClearEntryAndFocus() override {}
    bool PrivateChecked() const override { return false; }
    qint32 CurrentFace() const override { return 0; }
    void AlertIfInactive(const QByteArray&, const QByteArray&, const QByteArray&) override {}

    void ShowError(const QString& message) override;

  private:
    Output output_;
    const RecordingFormatter& formatter_;
    std::FILE* out_;
};

}  // namespace lanchat
