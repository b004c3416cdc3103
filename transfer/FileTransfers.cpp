/*
 * Connects the transfer book, the chat endpoint, the greetings and the connection thread. User
 * operations (Offer, Accept, Decline, Cancel) and incoming offer and notice records update the
 * book, and this code acts on the book's answer: it sends records, posts work to the server or a
 * download, and emits signals. Signals from the server and the downloads come in through Forward,
 * so their handlers run on this object's thread and look the transfer up again by token or id,
 * doing nothing once it has ended. Ends go through End, or straight to Ended when a notice ended
 * it in the book, and progress is batched into changed_ for a short timer.
 */
#include "transfer/FileTransfers.h"

#include <QDir>

#include "chat/ChatMessage.h"
#include "transfer/Download.h"
#include "transfer/DownloadFolder.h"
#include "transfer/OfferedFiles.h"

namespace lanchat::transfer {

namespace {

// Progress collected in changed_ is reported at most once per this interval.
constexpr int kChangeIntervalMs = 100;
// ExpireIdle runs at this interval.
constexpr int kExpiryIntervalMs = 60 * 1000;

}  // namespace

FileTransfers::FileTransfers(const TChatUser& localUser, ChatEndpoint& endpoint,
                             Greetings& greetings, const Clock& clock, quint16 port,
                             QObject* parent)
    : QObject(parent),
      localUser_(localUser),
      endpoint_(endpoint),
      greetings_(greetings),
      clock_(clock),
      port_(port),
      connectionThread_(QStringLiteral("file transfers")),
      server_(new TransferServer) {
    // From here the server belongs to the connection thread and is reached only through Call, Post
    // and forwarded signals.
    connectionThread_.Adopt(server_);
    changeTimer_.setInterval(kChangeIntervalMs);
    // Fires once after the first progress of a batch. std::exchange takes the set and leaves it
    // empty, and the timer stops until MarkProgress starts it again.
    connect(&changeTimer_, &QTimer::timeout, this, [this] {
        for (const quint64 id : std::exchange(changed_, {})) {
            emit TransferChanged(id);
        }
        changeTimer_.stop();
    });
    expiryTimer_.setInterval(kExpiryIntervalMs);
    connect(&expiryTimer_, &QTimer::timeout, this, &FileTransfers::ExpireIdle);
    expiryTimer_.start();
    // The signal's other arguments are dropped; Greeted needs only the peer.
    connect(&greetings_, &Greetings::Greeted, this, &FileTransfers::Greeted);
    Forward(server_, &TransferServer::Listed,
            [this](const QByteArray& token, const std::shared_ptr<const OfferedFiles>& files) {
                SendOffer(token, *files);
            });
    // A transfer that is no longer a live outgoing offer, such as one cancelled during listing, is
    // left alone.
    Forward(server_, &TransferServer::ListingFailed,
            [this](const QByteArray& token, const Failure& failure) {
                if (const std::optional<quint64> id = book_.LiveOutgoing(token)) {
                    End(*id, TransferState::Failed, std::nullopt, failure);
                }
            });
    // Only the byte counts of a live outgoing transfer count.
    Forward(server_, &TransferServer::Progress, [this](const QByteArray& token, quint64 bytes) {
        if (const std::optional<quint64> id = book_.LiveOutgoing(token)) {
            // A connection for the offer is its receiver taking it up, even when the
            // notice that says so comes late or not at all.
            if (book_.TakenUp(*id, NowMs())) {
                TakenUp(*id);
            }
            MarkProgress(*id, bytes);
        }
    });
    // An unfinished transfer reported by the server ends without a notice back to the receiver.
    Forward(server_, &TransferServer::Finished, [this](const QByteArray& token, bool intact) {
        if (const std::optional<quint64> id = book_.LiveOutgoing(token)) {
            if (intact) {
                End(*id, TransferState::Done, std::nullopt);
            } else {
                End(*id, TransferState::Failed, std::nullopt,
                    Failure{FailureReason::ReceiverFailed});
            }
        }
    });
}

FileTransfers::~FileTransfers() {
    // Runs what was posted (withdrawals, deletions), then deletes the server and the
    // downloads still there on their thread, while every member here still stands.
    connectionThread_.Stop();
}

bool FileTransfers::Start(QString* error) {
    Q_ASSERT(OnThreadOf(*this));
    const QHostAddress address(QString::fromLatin1(localUser_.Address));
    bool listening = false;
    quint16 port = 0;
    // The locals are safe to share: this thread waits until the call has run.
    connectionThread_.Call([&, server = server_, wanted = port_] {
        listening = server->Listen(address, wanted, error);
        port = server->Port();
    });
    // Kept even when listening failed. The greetings announce a port only when the server listens.
    listeningPort_ = port;
    if (listening) {
        greetings_.SetPort(port);
    }
    return listening;
}

void FileTransfers::SetSealedChannel(SealedChannel& channel) {
    channel_ = &channel;
    channel.SetEvents({.recordArrived =
                           [this](const QByteArray& peer, const IdentityKey& key, quint8 kind,
                                  const QByteArray& payload) {
                               // Sealed records are taken only from listed participants, under the
                               // key the channel opened them with. A proven key reruns Greeted, so
                               // the peer can be reported as able to receive.
                               if (book_.IsListed(peer)) {
                                   TakeRecord(kind, payload, peer, key);
                               }
                           },
                       .keyProven = [this](const QByteArray& peer) { Greeted(peer); }});
}

std::optional<PeerKeys> FileTransfers::KeysFor(const std::optional<IdentityKey>& key) const {
    // With no key or no channel, the transfer's connection is plain.
    if (!key || channel_ == nullptr) {
        return std::nullopt;
    }
    return PeerKeys{channel_->LocalKeys(), *key};
}

bool FileTransfers::MustSeal(const QByteArray& peer) const {
    // A peer that has not greeted, or that named no key, is reached in plain.
    const Capabilities* capabilities = greetings_.Of(peer);
    // Another program of the same user holds the same key, and no session joins a key to
    // itself: files between the two go in plain.
    return channel_ != nullptr && capabilities != nullptr && capabilities->identityKey &&
           *capabilities->identityKey != channel_->LocalKeys()->publicKey;
}

void FileTransfers::Send(const QByteArray& peer, quint8 kind, const QByteArray& payload) {
    // Unlisted peers and the local address itself get nothing, without a report.
    if (!book_.IsListed(peer) || peer == localUser_.Address) {
        return;
    }
    if (MustSeal(peer)) {
        channel_->SendRecord(peer, kind, payload);
        return;
    }
    endpoint_.Send(localUser_.BuildPacket(peer, kind, 0, payload), peer);
}

void FileTransfers::SendNotice(const Transfer& transfer, NoticeWhat what) {
    Send(transfer.peer, kKindNotice, EncodeNotice({transfer.token, what}));
}

void FileTransfers::ParticipantListed(const QByteArray& address) {
    Q_ASSERT(OnThreadOf(*this));
    book_.Listed(address);
}

void FileTransfers::Greeted(const QByteArray& peer) {
    // Reports a peer only when it greeted with a nonzero port, proved its key if it must seal, and
    // the book agrees it can receive. Both the greetings and the channel's keyProven call this.
    const Capabilities* capabilities = greetings_.Of(peer);
    if (capabilities != nullptr && capabilities->port != 0 &&
        (!MustSeal(peer) || channel_->ProvenKey(peer)) && book_.CanReceive(peer)) {
        emit CapabilitiesChanged(peer);
    }
}

void FileTransfers::ParticipantLeft(const QByteArray& address) {
    Q_ASSERT(OnThreadOf(*this));
    // Emits only when the book says the leaving changed something.
    if (book_.Left(address)) {
        emit CapabilitiesChanged(address);
    }
}

void FileTransfers::ExtensionPacket(const TChatMessage& message, const QByteArray& source) {
    Q_ASSERT(OnThreadOf(*this));
    // A program that seals sends its offers and notices sealed: plain ones are not its own.
    if (!MustSeal(source)) {
        // A plain record carries no key.
        TakeRecord(message.Kind, message.Text, source, std::nullopt);
    }
}

void FileTransfers::TakeRecord(quint8 kind, const QByteArray& payload, const QByteArray& source,
                               std::optional<IdentityKey> key) {
    // Other kinds, and payloads that do not decode, are ignored.
    switch (kind) {
        case kKindOffer:
            if (const std::optional<OfferPayload> offer = DecodeOffer(payload)) {
                TakeOffer(*offer, source, key);
            }
            break;
        case kKindNotice:
            if (const std::optional<Notice> notice = DecodeNotice(payload)) {
                TakeNotice(*notice, source);
            }
            break;
        default:
            break;
    }
}

void FileTransfers::TakeOffer(const OfferPayload& offer, const QByteArray& source,
                              std::optional<IdentityKey> key) {
    const auto [intake, id] = book_.TakeOffer(offer, source, NowMs(), key);
    // Only a newly added offer is announced; any other intake emits nothing.
    if (intake == TransferBook::Intake::Added) {
        emit TransferAdded(id);
        emit MilestoneReached(id, Milestone::OfferReceived);
    }
}

void FileTransfers::TakeNotice(const Notice& notice, const QByteArray& source) {
    const auto [step, id] = book_.TakeNotice(notice, source, NowMs());
    // An ending notice goes straight to Ended, not End, so no notice is sent back; the book has
    // already ended the transfer.
    switch (step) {
        case TransferBook::Step::Nothing:
            break;
        case TransferBook::Step::Accepted:
            TakenUp(id);
            break;
        case TransferBook::Step::Ended:
            Ended(id);
            break;
    }
}

void FileTransfers::TakenUp(quint64 id) {
    emit TransferChanged(id);
    emit MilestoneReached(id, Milestone::OfferAccepted);
}

std::optional<quint64> FileTransfers::Offer(const QByteArray& peer, const QStringList& paths,
                                            Failure* failure) {
    Q_ASSERT(OnThreadOf(*this));
    // failure must point somewhere: every refusal writes it.
    if (!book_.IsListed(peer) || !book_.CanReceiveFiles(peer)) {
        *failure = {FailureReason::PeerCannotReceive, {}};
        return std::nullopt;
    }
    if (std::optional<Failure> why = UnofferablePath(paths)) {
        *failure = std::move(*why);
        return std::nullopt;
    }
    const QByteArray token = NewOfferToken();
    // The proven key only when sealing, so the server serves plain to a peer that does not seal.
    const std::optional<IdentityKey> key =
        MustSeal(peer) ? channel_->ProvenKey(peer) : std::optional<IdentityKey>();
    const quint64 id = book_.AddOutgoing(peer, token, OfferedName(paths.first()), NowMs(), key);
    emit TransferAdded(id);
    // A large folder takes a while to walk: the connection thread lists it and serves the
    // files before the offer leaves, so that no receiver can ask too early.
    connectionThread_.Post(
        [server = server_, token, paths, receiver = QHostAddress(QString::fromLatin1(peer)),
         keys = KeysFor(key)] { server->ListAndServe(token, receiver, paths, keys); });
    return id;
}

void FileTransfers::SendOffer(const QByteArray& token, const OfferedFiles& files) {
    // The book gives no id for a token it no longer has live.
    const std::optional<quint64> id =
        book_.ListedFiles(token, files.fileCount, files.totalSize, files.firstName);
    if (!id) {
        return;  // cancelled while its files were listed
    }
    const Transfer& transfer = *book_.Find(*id);
    // The room left for the payload: the datagram limit, less an empty offer packet to this peer,
    // less the sealing overhead when sealed. EncodeOffer cuts the first name to fit it.
    const qsizetype room = ChatEndpoint::kDatagramLimit -
                           localUser_.BuildPacket(transfer.peer, kKindOffer, 0, {}).size() -
                           (MustSeal(transfer.peer) ? kSealedRecordOverhead : 0);
    Send(transfer.peer, kKindOffer,
         EncodeOffer(
             {transfer.token, Port(), transfer.fileCount, transfer.totalSize, transfer.firstName},
             room));
    // The transfer now has its count and size.
    emit TransferChanged(*id);
}

std::optional<Failure> FileTransfers::Accept(quint64 id, const QString& folder) {
    Q_ASSERT(OnThreadOf(*this));
    if (!book_.IsWaitingForAnswer(id)) {
        return Failure{FailureReason::NotWaiting};
    }
    // The folder may be made and then left in place when the space check fails.
    if (!QDir().mkpath(folder)) {
        return Failure{FailureReason::FolderNotMade, folder};
    }
    if (!HasFreeSpace(folder, book_.Find(id)->totalSize)) {
        return Failure{FailureReason::NotEnoughSpace, folder};
    }
    // The absolute path is stored, so the download does not depend on the working directory.
    book_.Accept(id, QDir(folder).absolutePath(), NowMs());
    const Transfer& transfer = *book_.Find(id);
    Fetch(transfer);
    SendNotice(transfer, NoticeWhat::Accepted);
    emit TransferChanged(id);
    return std::nullopt;
}

void FileTransfers::Fetch(const Transfer& transfer) {
    const quint64 id = transfer.id;
    // The offer's port and token, with the counts and size the book holds for it, which the
    // download checks against.
    Download::Source source{QHostAddress(QString::fromLatin1(localUser_.Address)),
                            QHostAddress(QString::fromLatin1(transfer.peer)),
                            transfer.port,
                            transfer.token,
                            transfer.fileCount,
                            transfer.totalSize};
    source.keys = KeysFor(transfer.peerKey);
    auto* download = new Download(std::move(source), transfer.folder);
    // downloads_ keeps the pointer only so Ended can delete it; the download lives on the
    // connection thread.
    downloads_[id] = download;
    Forward(download, &Download::Progress, [this, id](quint64 bytes) { MarkProgress(id, bytes); });
    Forward(download, &Download::FileReceived,
            [this, id](const QString& name, quint64 size, const QByteArray& sha) {
                emit FileReceived(id, name, size, sha);
            });
    Forward(download, &Download::Finished,
            [this, id](Download::Result result, const Failure& failure) {
                switch (result) {
                    case Download::Result::Intact:
                        End(id, TransferState::Done, NoticeWhat::Done);
                        break;
                    case Download::Result::Failed:
                        End(id, TransferState::Failed, NoticeWhat::Failed, failure);
                        break;
                    // Nothing is told: a cancel here went through End, which told the sender, and
                    // a second End for an ended transfer returns at once.
                    case Download::Result::Cancelled:
                        End(id, TransferState::Cancelled, std::nullopt);
                        break;
                }
            });
    // Adopted only after its signals are forwarded, and started by a post, so Start runs on the
    // connection thread.
    connectionThread_.Adopt(download);
    connectionThread_.Post([download] { download->Start(); });
}

void FileTransfers::Decline(quint64 id) {
    Q_ASSERT(OnThreadOf(*this));
    // Outside the waiting state, declining does nothing.
    if (book_.IsWaitingForAnswer(id)) {
        End(id, TransferState::Declined, NoticeWhat::Declined);
    }
}

void FileTransfers::Cancel(quint64 id) {
    Q_ASSERT(OnThreadOf(*this));
    // The book decides whether the transfer is still live; otherwise End does nothing.
    End(id, TransferState::Cancelled, NoticeWhat::Cancelled);
}

void FileTransfers::Shutdown() {
    Q_ASSERT(OnThreadOf(*this));
    for (const quint64 id : book_.Live()) {
        End(id, TransferState::Cancelled, NoticeWhat::Cancelled);
    }
}

void FileTransfers::ExpireIdle() {
    Q_ASSERT(OnThreadOf(*this));
    for (const quint64 id : book_.Idle(NowMs())) {
        // An expired transfer's other side is told it was cancelled.
        End(id, TransferState::Expired, NoticeWhat::Cancelled);
    }
}

void FileTransfers::End(quint64 id, TransferState state, std::optional<NoticeWhat> tell,
                        std::optional<Failure> failure) {
    // A transfer the book will not end, already ended or unknown, sends and emits nothing. So a
    // late Finished after a cancel is dropped.
    if (!book_.End(id, state, std::move(failure))) {
        return;
    }
    if (tell) {
        // The notice goes after the book ended it, from the record it still holds.
        SendNotice(*book_.Find(id), *tell);
    }
    Ended(id);
}

void FileTransfers::Ended(quint64 id) {
    // The book must still hold the transfer; Prune runs only at the end.
    const Transfer& transfer = *book_.Find(id);
    if (transfer.direction == Direction::Outgoing) {
        connectionThread_.Post(
            [server = server_, token = transfer.token] { server->Withdraw(token); });
    } else if (const auto found = downloads_.find(id); found != downloads_.end()) {
        // Deleting it closes its connection; a file under way stays as its ".part". What it
        // posted before still runs here, and finds the transfer ended.
        connectionThread_.Post([download = found->second] { delete download; });
        downloads_.erase(found);
    }
    // Drops any batched progress, so no stale progress change follows the final one.
    changed_.remove(id);
    emit TransferChanged(id);
    emit MilestoneReached(id, Milestone::Ended);
    // Pruning may drop earlier finished transfers as well as this one.
    for (const quint64 dropped : book_.Prune()) {
        emit TransferRemoved(dropped);
    }
}

void FileTransfers::MarkProgress(quint64 id, quint64 bytes) {
    // Progress the book refuses, such as for an ended transfer, is not reported.
    if (!book_.Progress(id, bytes, NowMs())) {
        return;
    }
    changed_.insert(id);
    // Only the first progress of a batch starts the timer; later ones within the interval join
    // that report.
    if (!changeTimer_.isActive()) {
        changeTimer_.start();
    }
}

}  // namespace lanchat::transfer
