#pragma once

// File transfer as the room and the windows see it: finds the lanchat peers among the
// participants, makes and answers offers, runs the downloads and serves the files, and
// keeps the list of transfers with their progress. The room hands it the packets of its
// kinds (RoomExtension); the windows call the operations below and follow the signals.
// The connections, with their disk and hash work, run on a thread of their own, so the
// user's thread stays free however fast the bytes come.

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

#include "chat/ChatEndpoint.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/RoomExtension.h"
#include "transfer/ExtensionDatagrams.h"
#include "transfer/HelloPacer.h"
#include "transfer/OfferedFiles.h"
#include "transfer/Transfer.h"
#include "transfer/TransferServer.h"

namespace lanchat::transfer {

class Download;

class FileTransfers : public QObject, public RoomExtension {
    Q_OBJECT

  public:
    static constexpr int kOffersPerMinute = 10;  // from one sender
    static constexpr int kOpenIncomingLimit = 32;
    static constexpr qint64 kIdleLimitMs = 60 * 60 * 1000;

    FileTransfers(const TChatUser& localUser, ChatEndpoint& endpoint, const Clock& clock,
                  quint16 port = TransferServer::kDefaultPort, QObject* parent = nullptr);
    ~FileTransfers() override;

    // Listens for the receivers of this side's offers on the local user's address.
    bool Start(QString* error);
    quint16 Port() const { return listeningPort_; }

    // Whether the participant's program answered the hello, so it can receive files.
    bool CanReceiveFiles(const QByteArray& peer) const { return capable_.contains(peer); }

    // Offers the files and folders; the new transfer's id, or nothing with the reason. The
    // folders are walked on the connection thread and the offer leaves once they are: until
    // then the transfer has no size, and a path that cannot be read then fails it.
    std::optional<quint64> Offer(const QByteArray& peer, const QStringList& paths, QString* error);
    // An incoming offer into this folder (made when missing); the reason when it cannot be.
    std::optional<QString> Accept(quint64 id, const QString& folder);
    void Decline(quint64 id);
    // Either direction, while live; the other side is told.
    void Cancel(quint64 id);
    // Cancels every live transfer and tells the other sides, as the program quits.
    void Shutdown();

    const Transfer* Find(quint64 id) const;
    std::vector<const Transfer*> Transfers() const;

    // Drops live transfers idle for longer than the limit; a timer calls it every minute.
    void ExpireIdle();

    void ParticipantListed(const QByteArray& address) override;
    void ParticipantHeard(const QByteArray& address) override;
    void ParticipantLeft(const QByteArray& address) override;
    void ExtensionPacket(const TChatMessage& message, const QByteArray& source) override;

  signals:
    void CapabilitiesChanged(const QByteArray& peer);
    void TransferAdded(quint64 id);
    // State changes at once, progress at most every 100 ms.
    void TransferChanged(quint64 id);
    void FileReceived(quint64 id, const QString& name, quint64 size, const QByteArray& sha256);
    // A line for the for-me pane, from the participant at this address.
    void ForMeLine(const QByteArray& peer, const QString& text);

  private:
    // Moves the object to the connection thread, which deletes it as it ends.
    void RunOnConnectionThread(QObject* object);
    void Send(const QByteArray& peer, quint8 kind, const QByteArray& payload);
    void SendNotice(const Transfer& transfer, NoticeWhat what);
    // Sends the hellos and answers the pacer lets go, and sets the timer for the next.
    void SendDueHellos();
    void ScheduleHellos();
    void SendOffer(quint64 id, const std::shared_ptr<const OfferedFiles>& files,
                   const QString& error);
    void TakeOffer(const OfferPayload& offer, const QByteArray& source);
    void TakeNotice(const Notice& notice, const QByteArray& source);
    Transfer* FindLive(const QByteArray& token, const QByteArray& peer);
    Transfer* FindMutable(quint64 id);
    Transfer& Add(Transfer transfer);
    // Ends a live transfer: stops its download or offer, says so, and tells the other side
    // when a notice is given.
    void End(Transfer& transfer, TransferState state, std::optional<NoticeWhat> tell,
             const QString& error = {});
    void MarkProgress(Transfer& transfer, quint64 bytes);
    bool OfferAllowed(const QByteArray& peer);
    qint64 NowMs() const { return clock_.Now().toMSecsSinceEpoch(); }

    const TChatUser& localUser_;
    ChatEndpoint& endpoint_;
    const Clock& clock_;
    quint16 port_;
    quint16 listeningPort_ = 0;
    QThread connectionThread_;
    TransferServer* server_;  // lives on connectionThread_, as the downloads do
    QSet<QByteArray> listed_;
    QHash<QByteArray, quint16> capable_;
    HelloPacer hellos_;
    QTimer helloTimer_;
    QHash<QByteArray, std::deque<qint64>> recentOffers_;  // per sender, times within a minute
    std::map<quint64, Transfer> transfers_;
    std::map<quint64, Download*> downloads_;
    quint64 nextId_ = 1;
    QSet<quint64> changed_;
    QTimer changeTimer_;
    QTimer expiryTimer_;
};

}  // namespace lanchat::transfer
