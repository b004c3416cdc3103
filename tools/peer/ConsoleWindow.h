#pragma once

#include <QByteArray>

#include "chat/ChatRoomWindow.h"

namespace lanchat {

// The chat room's window on a terminal: every pane line is printed as "[pane face] head"
// with the body's lines indented below it, in the terminal's encoding.
class ConsoleWindow final : public ChatRoomWindow {
  public:
    void AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) override;

    // The terminal has no entry line or check box; lines to send come from standard input.
    QByteArray EntryText() const override { return {}; }
    void SetEntryText(const QByteArray&) override {}
    void ClearEntryAndFocus() override {}
    bool PrivateChecked() const override { return false; }
    qint32 CurrentFace() const override { return 0; }
    void AlertIfInactive() override {}

    void ShowError(const QString& message) override;
};

}  // namespace lanchat
