#pragma once

// The sealed private lines as the windows' trust source. The marks of the participant list are
// kept here by address, as each participant's trust changes, since every question to the
// sealed lines works the safety number out anew; a participant that leaves takes its mark along.

#include <QByteArray>
#include <QHash>
#include <QObject>

#include "chat/RoomExtension.h"
#include "ui/main/PeerTrustSource.h"

namespace lanchat::sealedlines {
class SealedLines;
}  // namespace lanchat::sealedlines

namespace lanchat {

class SealedLinesTrust : public QObject, public PeerTrustSource, public RoomExtension {
    Q_OBJECT

  public:
    explicit SealedLinesTrust(sealedlines::SealedLines& lines, QObject* parent = nullptr);

    std::optional<ShownTrust> TrustOf(const QByteArray& address) override;
    KeyMark MarkOf(const QByteArray& address) const override;
    bool MarkChecked(const QByteArray& address, bool checked) override;
    bool AcceptNewKey(const QByteArray& address) override;

    void ParticipantListed(const QByteArray& address) override;
    void ParticipantLeft(const QByteArray& address) override;
    void ExtensionPacket(const TChatMessage& message, const QByteArray& source) override;

  signals:
    // The participant's mark may differ.
    void MarksChanged();

  private:
    void Refresh(const QByteArray& address);
    void Forget(const QByteArray& address);

    sealedlines::SealedLines& lines_;
    QHash<QByteArray, KeyMark> marks_;
};

}  // namespace lanchat
