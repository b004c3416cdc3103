#pragma once

// File transfer in the main window: the participant list's and the entry line's menus ("send
// file…", "send folder…", the transfers window), files and folders dropped onto a participant or
// the entry line, the lines about transfers in the for-me pane, and the transfers window whenever
// an offer is made.

#include <QObject>
#include <QStringList>

#include "transfer/FileTransfers.h"

class QMenu;
class QMimeData;

namespace lanchat {
class ChatSession;
class TfrmMain;
}  // namespace lanchat

namespace lanchat::transfer {

class TransfersWindow;

class MainWindowTransfers final : public QObject {
    Q_OBJECT

  public:
    // The hint of the disabled actions for a participant whose program cannot take files.
    static QString CannotReceiveHint();

    MainWindowTransfers(ChatSession& session, TfrmMain& main, FileTransfers& transfers,
                        TransfersWindow& window, QObject* parent = nullptr);

    // The menu for the participant at this row of the list; none for entry 0 or oneself.
    // The caller owns it.
    QMenu* MenuFor(int row);
    // The entry line's menu: sending to the selected participant, and the transfers window.
    void AddToEntryMenu(QMenu* menu);
    // Offers the files to the participant; a refusal is shown as an error.
    void SendTo(const QByteArray& peer, const QStringList& paths);

    // The local files and folders a drag carries; empty when it carries anything else.
    static QStringList LocalPaths(const QMimeData* data);
    // The row a drop onto the list's viewport at this point goes to: a participant that can
    // receive files, or -1.
    int DropRowAt(const QPoint& viewportPoint) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A participant's row, not entry 0 (everyone) nor the local user's own.
    bool IsOtherParticipant(int row) const;
    bool CanSendTo(int row) const;
    // Send file and send folder for the participant at this row, disabled with the reason
    // when its program cannot receive files.
    void AddSendActions(QMenu* menu, int row);
    // Where a drop on the watched widget goes: a participant's row, or -1.
    int DropRowFor(QObject* watched, const QPoint& point) const;
    void ChooseAndSend(int row, bool folder);

    ChatSession& session_;
    TfrmMain& main_;
    FileTransfers& transfers_;
    TransfersWindow& window_;
};

}  // namespace lanchat::transfer
