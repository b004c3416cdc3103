#pragma once

// File transfer as the room and the windows see it: sends and answers offers to the lanchat
// programs the greetings found, runs the downloads and serves the
// files. The room hands it the packets of its kinds (RoomExtension); the windows call the
// operations below and follow the signals. What each event means for the transfers is the
// book's business (TransferBook); this does the sending, the disks and the thread.
// The connections, with their disk and hash work, run on a thread of their own, so the
// user's thread stays free however fast the bytes come. Everything here runs on the thread
// this object lives on, apart from the server and the downloads, which live on that thread.

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <map>
#include <memory>

#include "chat/ChatEndpoint.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/RoomExtension.h"
#include "common/WorkerThread.h"
#include "transfer/ExtensionDatagrams.h"
#include "transfer/Greetings.h"
#include "transfer/OfferedFiles.h"
#include "transfer/PeerKeys.h"
#include "transfer/SealedChannel.h"
#include "transfer/ThreadInbox.h"
#include "transfer/Transfer.h"
#include "transfer/TransferBook.h"
#include "transfer/TransferServer.h"

namespace lanchat::transfer {

class Download;

class FileTransfers : public QObject, public RoomExtension {
    Q_OBJECT

  public:
    // Start tells the greetings the port files are served from.
    FileTransfers(const TChatUser& localUser, ChatEndpoint& endpoint, Greetings& greetings,
                  const Clock& clock, quint16 port = ChatEndpoint::kDefaultPort,
                  QObject* parent = nullptr);
    ~FileTransfers() override;

    // From now on, the lanchat programs that name a key in their hello are reached through the
    // channel alone: offered files once their key is proven, their offers and notices taken
    // only sealed. The channel must outlive this object.
    void SetSealedChannel(SealedChannel& channel);

    // Listens for the receivers of this side's offers on the local user's address.
    bool Start(QString* error);
    quint16 Port() const { return listeningPort_; }

    // Whether the participant's program greeted with a port, so it can receive files (and proved
    // its key, when it named one and a sealed channel is there).
    bool CanReceiveFiles(const QByteArray& peer) const { return book_.CanReceiveFiles(peer); }

    // Offers the files and folders; the new transfer's id, or nothing with the reason. The
    // folders are walked on the connection thread and the offer leaves once they are: until
    // then the transfer has no size, and a path that cannot be read then fails it.
    std::optional<quint64> Offer(const QByteArray& peer, const QStringList& paths,
                                 Failure* failure);
    // An incoming offer into this folder (made when missing); the reason when it cannot be.
    std::optional<Failure> Accept(quint64 id, const QString& folder);
    void Decline(quint64 id);
    // Either direction, while live; the other side is told.
    void Cancel(quint64 id);
    // Cancels every live transfer and tells the other sides, as the program quits.
    void Shutdown();

    // Live transfers and the last finished ones (TransferBook::kFinishedKept).
    const Transfer* Find(quint64 id) const { return book_.Find(id); }
    std::vector<const Transfer*> Transfers() const { return book_.All(); }

    // Drops live transfers idle for longer than the limit; a timer calls it every minute.
    void ExpireIdle();

    void ParticipantListed(const QByteArray& address) override;
    void ParticipantLeft(const QByteArray& address) override;
    void ExtensionPacket(const TChatMessage& message, const QByteArray& source) override;

  signals:
    void CapabilitiesChanged(const QByteArray& peer);
    void TransferAdded(quint64 id);
    // State changes at once, progress at most every 100 ms.
    void TransferChanged(quint64 id);
    // A finished transfer dropped from the list, to keep it short.
    void TransferRemoved(quint64 id);
    void FileReceived(quint64 id, const QString& name, quint64 size, const QByteArray& sha256);
    void MilestoneReached(quint64 id, lanchat::transfer::Milestone milestone);

  private:
    // Runs the handler here, on this object's thread, whenever the object of the connection
    // thread emits the signal, with the signal's arguments handed over through the inbox.
    template <typename Sender, typename Signal, typename Handler>
    void Forward(Sender* sender, Signal signal, Handler handler) {
        connect(
            sender, signal, sender,
            // Runs on the connection thread and touches nothing there but the inbox, which is
            // made for it; the handler, holding this object, only travels in the work posted.
            [inbox = &inbox_, handler](const auto&... arguments) {
                inbox->Post([handler, arguments...] { handler(arguments...); });
            },
            Qt::DirectConnection);
    }

    void Send(const QByteArray& peer, quint8 kind, const QByteArray& payload);
    void SendNotice(const Transfer& transfer, NoticeWhat what);
    void Greeted(const QByteArray& peer);
    // Whether what goes to and comes from the participant goes through the sealed channel.
    bool MustSeal(const QByteArray& peer) const;
    // An offer or a notice from the participant, plain or opened (under key).
    void TakeRecord(quint8 kind, const QByteArray& payload, const QByteArray& source,
                    std::optional<IdentityKey> key);
    // What seals the connection of a transfer with the holder of key; nothing for plain.
    std::optional<PeerKeys> KeysFor(const std::optional<IdentityKey>& key) const;
    // The outgoing offer's files are listed: the offer leaves.
    void SendOffer(const QByteArray& token, const OfferedFiles& files);
    void TakeOffer(const OfferPayload& offer, const QByteArray& source,
                   std::optional<IdentityKey> key);
    void TakeNotice(const Notice& notice, const QByteArray& source);
    // After the book saw the receiver take up an outgoing offer: says so.
    void TakenUp(quint64 id);
    // Ends a live transfer: stops its download or offer, tells the other side when a notice
    // is given, and says so.
    void End(quint64 id, TransferState state, std::optional<NoticeWhat> tell,
             std::optional<Failure> failure = std::nullopt);
    // After the book ended it: stops moving its bytes and says so.
    void Ended(quint64 id);
    void MarkProgress(quint64 id, quint64 bytes);
    // Starts the download of an accepted offer.
    void Fetch(const Transfer& transfer);
    qint64 NowMs() const { return clock_.Now().toMSecsSinceEpoch(); }

    const TChatUser& localUser_;
    ChatEndpoint& endpoint_;
    Greetings& greetings_;
    SealedChannel* channel_ = nullptr;
    const Clock& clock_;
    quint16 port_;
    quint16 listeningPort_ = 0;
    TransferBook book_;
    ThreadInbox inbox_;  // outlives the connection thread, which posts to it
    WorkerThread connectionThread_;
    TransferServer* server_;  // lives on connectionThread_, as the downloads do
    std::map<quint64, Download*> downloads_;
    QSet<quint64> changed_;
    QTimer changeTimer_;
    QTimer expiryTimer_;
};

}  // namespace lanchat::transfer
