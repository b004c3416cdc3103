#pragma once

// The participant list `lstUser`: draws the peer table, entry 0 for everyone and one row per
// participant, and shares the table's selection with the chat room.

#include <QByteArray>
#include <QListView>

class QImage;

namespace lanchat {

class ParticipantDelegate;
class PeerTable;
class PeerTrustSource;
class PictureTables;

class ParticipantList : public QListView {
    Q_OBJECT

  public:
    ParticipantList(PeerTable& peers, const PictureTables& pictures, QWidget* parent = nullptr);

    void SetShowMachineIds(bool show);
    // The picture tiled behind the rows; nullptr for the list's plain window colour.
    void SetBackgroundTile(const QImage* tile);
    // Marks participants whose key the user checked or whose key changed; none without one.
    void SetTrustSource(const PeerTrustSource* source);
    // A participant's key marks may differ.
    void TrustChanged();

  signals:
    // A double click while a participant (not entry 0) is selected.
    void participantActivated(const QByteArray& address);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    PeerTable& peers_;
    ParticipantDelegate* delegate_;
};

}  // namespace lanchat
