#pragma once

// How one participant looks in the participant list and in the self panel: the avatar at
// the left, two lines of text beside it, the blocked mark over the avatar, and at the end of
// the first line whether the user checked the participant's key or it changed.

#include <QAbstractItemDelegate>
#include <QImage>
#include <QPoint>
#include <QString>

#include "chat/ChatUser.h"
#include "resources/PictureTables.h"
#include "ui/main/PeerTrustSource.h"

class QPainter;

namespace lanchat {

inline constexpr int kParticipantRowHeight = 36;

// The two text lines of a participant: Nickname and Address, or Nickname[Address] and
// MachineId when machine ids are shown. The nickname is the shown name, and "[Address]" is
// kept apart so that a name too wide for the row is shortened before it, never over it.
struct ParticipantLines {
    QString name;
    QString afterName;
    QString second;

    bool operator==(const ParticipantLines&) const = default;
};
ParticipantLines LinesOf(const TChatUser& user, bool showMachineIds);

// Plain text with the top of its character cell at the point.
void DrawTextAt(QPainter& painter, QPoint topLeft, const QString& text);

// The two lines beside an avatar of a row whose top-left is origin and whose width is
// rowWidth.
void DrawParticipantLines(QPainter& painter, QPoint origin, int rowWidth,
                          const ParticipantLines& lines);

// The key mark's text and colour; no text for none.
struct KeyMarkLook {
    QString text;
    QColor colour;
};
KeyMarkLook LookOf(KeyMark mark);

// Avatar numbers come from the network: one outside the table draws nothing.
void DrawAvatar(QPainter& painter, const PictureTables& pictures, qint64 number, QPoint at);

// A red "×" with a white edge above and a dark edge below, in a 32-pixel cell.
void DrawBlockedMark(QPainter& painter, QPoint topLeft);

class ParticipantDelegate : public QAbstractItemDelegate {
    Q_OBJECT

  public:
    static constexpr QRgb kSelectedBackground = qRgb(166, 202, 240);
    static constexpr QRgb kSelectedText = qRgb(0, 0, 0);
    static constexpr QRgb kBlockedText = qRgb(128, 128, 128);

    explicit ParticipantDelegate(const PictureTables& pictures, QObject* parent = nullptr);

    void SetShowMachineIds(bool show) { showMachineIds_ = show; }
    // Where the key marks come from; none draws none.
    void SetTrustSource(const PeerTrustSource* source) { trust_ = source; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    const PictureTables& pictures_;
    QImage mainIcon_;
    bool showMachineIds_ = false;
    const PeerTrustSource* trust_ = nullptr;
};

}  // namespace lanchat
