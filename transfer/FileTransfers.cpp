#include "transfer/FileTransfers.h"

#include <QDir>
#include <QLocale>

#include "chat/ChatMessage.h"
#include "transfer/Download.h"
#include "transfer/OfferedFiles.h"
#include "transfer/SafeNames.h"
#include "transfer/Sha256.h"

namespace lanchat::transfer {

namespace {

constexpr qsizetype kDatagramLimit = 2048;
constexpr int kChangeIntervalMs = 100;
constexpr int kExpiryIntervalMs = 60 * 1000;
constexpr qint64 kMinuteMs = 60 * 1000;

QString What(const Transfer& transfer) {
    const QString size = QLocale::c().formattedDataSize(static_cast<qint64>(transfer.totalSize));
    if (transfer.fileCount <= 1) {
        return QStringLiteral("%1（%2）").arg(transfer.firstName, size);
    }
    return QStringLiteral("%1 等 %2 个文件（%3）")
        .arg(transfer.firstName)
        .arg(transfer.fileCount)
        .arg(size);
}

QString EndText(const Transfer& transfer) {
    const QString what = What(transfer);
    switch (transfer.state) {
        case TransferState::Done:
            return transfer.direction == Direction::Outgoing
                       ? QStringLiteral("已收到文件：%1").arg(what)
                       : QStringLiteral("文件已收到：%1").arg(what);
        case TransferState::Declined:
            return QStringLiteral("拒绝了文件：%1").arg(what);
        case TransferState::Cancelled:
            return QStringLiteral("文件传送已取消：%1").arg(what);
        case TransferState::Expired:
            return QStringLiteral("文件传送已过期：%1").arg(what);
        default:
            return QStringLiteral("文件传送失败：%1：%2").arg(what, transfer.error);
    }
}

}  // namespace

FileTransfers::FileTransfers(const TChatUser& localUser, ChatEndpoint& endpoint, const Clock& clock,
                             quint16 port, QObject* parent)
    : QObject(parent),
      localUser_(localUser),
      endpoint_(endpoint),
      clock_(clock),
      port_(port),
      server_(new TransferServer),
      hellos_(clock) {
    RunOnConnectionThread(server_);
    connect(&connectionThread_, &QThread::finished, [] { Sha256::ReleaseThreadState(); });
    connectionThread_.start();
    changeTimer_.setInterval(kChangeIntervalMs);
    connect(&changeTimer_, &QTimer::timeout, this, [this] {
        for (const quint64 id : std::exchange(changed_, {})) {
            emit TransferChanged(id);
        }
        changeTimer_.stop();
    });
    expiryTimer_.setInterval(kExpiryIntervalMs);
    connect(&expiryTimer_, &QTimer::timeout, this, &FileTransfers::ExpireIdle);
    expiryTimer_.start();
    helloTimer_.setSingleShot(true);
    connect(&helloTimer_, &QTimer::timeout, this, &FileTransfers::SendDueHellos);
    connect(server_, &TransferServer::Progress, this,
            [this](const QByteArray& token, quint64 bytes) {
                for (auto& [id, transfer] : transfers_) {
                    if (transfer.direction == Direction::Outgoing && transfer.token == token &&
                        IsLive(transfer.state)) {
                        MarkProgress(transfer, bytes);
                    }
                }
            });
    connect(server_, &TransferServer::Finished, this, [this](const QByteArray& token, bool intact) {
        for (auto& [id, transfer] : transfers_) {
            if (transfer.direction == Direction::Outgoing && transfer.token == token &&
                IsLive(transfer.state)) {
                if (intact) {
                    transfer.bytesDone = transfer.totalSize;
                }
                End(transfer, intact ? TransferState::Done : TransferState::Failed, std::nullopt,
                    intact ? QString() : QStringLiteral("对方接收失败"));
            }
        }
    });
}

FileTransfers::~FileTransfers() {
    // The server and the downloads still there are deleted on their thread as it ends.
    connectionThread_.quit();
    connectionThread_.wait();
}

void FileTransfers::RunOnConnectionThread(QObject* object) {
    object->moveToThread(&connectionThread_);
    connect(&connectionThread_, &QThread::finished, object, &QObject::deleteLater);
}

bool FileTransfers::Start(QString* error) {
    const QHostAddress address(QString::fromLatin1(localUser_.Address));
    bool listening = false;
    QMetaObject::invokeMethod(
        server_,
        [&] {
            listening = server_->Listen(address, port_, error);
            listeningPort_ = server_->Port();
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

void FileTransfers::Send(const QByteArray& peer, quint8 kind, const QByteArray& payload) {
    if (!listed_.contains(peer) || peer == localUser_.Address) {
        return;
    }
    endpoint_.Send(localUser_.BuildPacket(peer, kind, 0, payload), peer);
}

void FileTransfers::SendNotice(const Transfer& transfer, NoticeWhat what) {
    Send(transfer.peer, kKindNotice, EncodeNotice({transfer.token, what}));
}

void FileTransfers::ParticipantListed(const QByteArray& address) {
    listed_.insert(address);
    if (address != localUser_.Address) {
        hellos_.Listed(address);
    }
}

void FileTransfers::ParticipantHeard(const QByteArray& address) {
    hellos_.Heard(address);
    ScheduleHellos();
}

void FileTransfers::SendDueHellos() {
    for (const HelloPacer::Due& due : hellos_.TakeDue()) {
        Send(due.address,
             due.greeting == HelloPacer::Greeting::Hello ? kKindHello : kKindCapabilities,
             EncodeCapabilities({Port()}));
    }
    ScheduleHellos();
}

void FileTransfers::ScheduleHellos() {
    // The timer runs only while a greeting waits; a packet's events all reach the pacer
    // before it fires, so that a hello heard in it is answered instead of crossed.
    const std::optional<qint64> next = hellos_.NextDueInMs();
    if (!next) {
        helloTimer_.stop();
    } else if (!helloTimer_.isActive() || helloTimer_.remainingTime() > *next) {
        helloTimer_.start(static_cast<int>(std::min(*next, kMinuteMs)));
    }
}

void FileTransfers::ParticipantLeft(const QByteArray& address) {
    listed_.remove(address);
    recentOffers_.remove(address);
    hellos_.Left(address);
    if (capable_.remove(address)) {
        emit CapabilitiesChanged(address);
    }
}

void FileTransfers::ExtensionPacket(const TChatMessage& message, const QByteArray& source) {
    switch (message.Kind) {
        case kKindHello:
        case kKindCapabilities:
            if (const std::optional<Capabilities> capabilities = DecodeCapabilities(message.Text)) {
                const bool known = capable_.contains(source);
                capable_.insert(source, capabilities->port);
                if (message.Kind == kKindHello) {
                    hellos_.HelloFrom(source);
                    ScheduleHellos();
                } else {
                    hellos_.AnswerFrom(source);
                }
                if (!known) {
                    emit CapabilitiesChanged(source);
                }
            }
            break;
        case kKindOffer:
            if (const std::optional<OfferPayload> offer = DecodeOffer(message.Text)) {
                TakeOffer(*offer, source);
            }
            break;
        case kKindNotice:
            if (const std::optional<Notice> notice = DecodeNotice(message.Text)) {
                TakeNotice(*notice, source);
            }
            break;
        default:
            break;
    }
}

bool FileTransfers::OfferAllowed(const QByteArray& peer) {
    std::deque<qint64>& times = recentOffers_[peer];
    const qint64 now = NowMs();
    while (!times.empty() && now - times.front() >= kMinuteMs) {
        times.pop_front();
    }
    if (std::ssize(times) >= kOffersPerMinute) {
        return false;
    }
    times.push_back(now);
    const auto open = std::count_if(transfers_.begin(), transfers_.end(), [](const auto& entry) {
        return entry.second.direction == Direction::Incoming && IsLive(entry.second.state);
    });
    return open < kOpenIncomingLimit;
}

void FileTransfers::TakeOffer(const OfferPayload& offer, const QByteArray& source) {
    if (FindLive(offer.token, source) != nullptr || !OfferAllowed(source)) {
        return;
    }
    Transfer transfer;
    transfer.direction = Direction::Incoming;
    transfer.peer = source;
    transfer.token = offer.token;
    transfer.firstName = offer.firstName;
    transfer.fileCount = offer.fileCount;
    transfer.totalSize = offer.totalSize;
    transfer.port = offer.port;
    const Transfer& added = Add(std::move(transfer));
    emit ForMeLine(source, QStringLiteral("发送文件给你：%1").arg(What(added)));
}

void FileTransfers::TakeNotice(const Notice& notice, const QByteArray& source) {
    Transfer* transfer = FindLive(notice.token, source);
    if (transfer == nullptr) {
        return;
    }
    transfer->lastActiveMs = NowMs();
    if (transfer->direction == Direction::Incoming) {
        if (notice.what == NoticeWhat::Cancelled) {
            End(*transfer, TransferState::Cancelled, std::nullopt);
        }
        return;
    }
    switch (notice.what) {
        case NoticeWhat::Accepted:
            if (transfer->state == TransferState::Offered) {
                transfer->state = TransferState::Running;
                emit TransferChanged(transfer->id);
                emit ForMeLine(source, QStringLiteral("接受了文件：%1").arg(What(*transfer)));
            }
            break;
        case NoticeWhat::Declined:
            End(*transfer, TransferState::Declined, std::nullopt);
            break;
        case NoticeWhat::Cancelled:
            End(*transfer, TransferState::Cancelled, std::nullopt);
            break;
        case NoticeWhat::Done:
            transfer->bytesDone = transfer->totalSize;
            End(*transfer, TransferState::Done, std::nullopt);
            break;
        case NoticeWhat::Failed:
            End(*transfer, TransferState::Failed, std::nullopt, QStringLiteral("对方接收失败"));
            break;
    }
}

std::optional<quint64> FileTransfers::Offer(const QByteArray& peer, const QStringList& paths,
                                            QString* error) {
    if (!listed_.contains(peer) || !CanReceiveFiles(peer)) {
        *error = QStringLiteral("对方的程序不能接收文件");
        return std::nullopt;
    }
    if (std::optional<QString> why = UnofferablePath(paths)) {
        *error = std::move(*why);
        return std::nullopt;
    }
    Transfer transfer;
    transfer.direction = Direction::Outgoing;
    transfer.peer = peer;
    transfer.token = NewOfferToken();
    transfer.firstName = OfferedName(paths.first());
    transfer.listing = true;
    const QByteArray token = transfer.token;
    const quint64 id = Add(std::move(transfer)).id;
    // A large folder takes a while to walk: the connection thread lists it and serves the
    // files before the offer leaves, so that no receiver can ask too early.
    QMetaObject::invokeMethod(server_, [this, server = server_, id, paths, token,
                                        receiver = QHostAddress(QString::fromLatin1(peer))] {
        QString why;
        std::optional<OfferedFiles> files = CollectOfferedFiles(paths, &why);
        std::shared_ptr<const OfferedFiles> listed;
        if (files) {
            listed = std::make_shared<const OfferedFiles>(std::move(*files));
            server->Serve(token, receiver, listed);
        }
        QMetaObject::invokeMethod(this, [this, id, listed, why] { SendOffer(id, listed, why); });
    });
    return id;
}

void FileTransfers::SendOffer(quint64 id, const std::shared_ptr<const OfferedFiles>& files,
                              const QString& error) {
    Transfer* transfer = FindMutable(id);
    if (transfer == nullptr || !IsLive(transfer->state)) {
        return;  // cancelled while its files were listed
    }
    transfer->listing = false;
    if (files == nullptr) {
        End(*transfer, TransferState::Failed, std::nullopt, error);
        return;
    }
    transfer->firstName = files->firstName;
    transfer->fileCount = files->fileCount;
    transfer->totalSize = files->totalSize;
    const qsizetype room =
        kDatagramLimit - localUser_.BuildPacket(transfer->peer, kKindOffer, 0, {}).size();
    Send(transfer->peer, kKindOffer,
         EncodeOffer({transfer->token, Port(), transfer->fileCount, transfer->totalSize,
                      transfer->firstName},
                     room));
    emit TransferChanged(id);
}

std::optional<QString> FileTransfers::Accept(quint64 id, const QString& folder) {
    Transfer* transfer = FindMutable(id);
    if (transfer == nullptr || transfer->direction != Direction::Incoming ||
        transfer->state != TransferState::Offered) {
        return QStringLiteral("这次文件传送已经结束");
    }
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("无法建立文件夹 %1").arg(folder);
    }
    if (!HasFreeSpace(folder, transfer->totalSize)) {
        return QStringLiteral("%1 的空间不够").arg(folder);
    }
    transfer->folder = QDir(folder).absolutePath();
    transfer->state = TransferState::Running;
    transfer->lastActiveMs = NowMs();
    auto* download =
        new Download({QHostAddress(QString::fromLatin1(localUser_.Address)),
                      QHostAddress(QString::fromLatin1(transfer->peer)), transfer->port,
                      transfer->token, transfer->fileCount, transfer->totalSize},
                     transfer->folder);
    RunOnConnectionThread(download);
    downloads_[id] = download;
    connect(download, &Download::Progress, this, [this, id](quint64 bytes) {
        if (Transfer* running = FindMutable(id); running != nullptr && IsLive(running->state)) {
            MarkProgress(*running, bytes);
        }
    });
    connect(download, &Download::FileReceived, this,
            [this, id](const QString& name, quint64 size, const QByteArray& sha) {
                emit FileReceived(id, name, size, sha);
            });
    connect(download, &Download::Finished, this,
            [this, id](Download::Result result, const QString& why) {
                Transfer* running = FindMutable(id);
                if (running == nullptr || !IsLive(running->state)) {
                    return;
                }
                switch (result) {
                    case Download::Result::Intact:
                        End(*running, TransferState::Done, NoticeWhat::Done);
                        break;
                    case Download::Result::Failed:
                        End(*running, TransferState::Failed, NoticeWhat::Failed, why);
                        break;
                    case Download::Result::Cancelled:
                        End(*running, TransferState::Cancelled, std::nullopt);
                        break;
                }
            });
    SendNotice(*transfer, NoticeWhat::Accepted);
    emit TransferChanged(id);
    QMetaObject::invokeMethod(download, &Download::Start);
    return std::nullopt;
}

void FileTransfers::Decline(quint64 id) {
    Transfer* transfer = FindMutable(id);
    if (transfer != nullptr && transfer->direction == Direction::Incoming &&
        transfer->state == TransferState::Offered) {
        End(*transfer, TransferState::Declined, NoticeWhat::Declined);
    }
}

void FileTransfers::Cancel(quint64 id) {
    Transfer* transfer = FindMutable(id);
    if (transfer != nullptr && IsLive(transfer->state)) {
        End(*transfer, TransferState::Cancelled, NoticeWhat::Cancelled);
    }
}

void FileTransfers::Shutdown() {
    for (auto& [id, transfer] : transfers_) {
        if (IsLive(transfer.state)) {
            End(transfer, TransferState::Cancelled, NoticeWhat::Cancelled);
        }
    }
}

void FileTransfers::ExpireIdle() {
    const qint64 now = NowMs();
    for (auto& [id, transfer] : transfers_) {
        if (IsLive(transfer.state) && now - transfer.lastActiveMs > kIdleLimitMs) {
            End(transfer, TransferState::Expired, NoticeWhat::Cancelled);
        }
    }
}

void FileTransfers::End(Transfer& transfer, TransferState state, std::optional<NoticeWhat> tell,
                        const QString& error) {
    transfer.state = state;
    transfer.error = error;
    if (transfer.direction == Direction::Outgoing) {
        QMetaObject::invokeMethod(
            server_, [server = server_, token = transfer.token] { server->Withdraw(token); });
    } else if (const auto download = downloads_.find(transfer.id); download != downloads_.end()) {
        // Deleting it closes its connection; a file under way stays as its ".part".
        download->second->deleteLater();
        downloads_.erase(download);
    }
    if (tell) {
        SendNotice(transfer, *tell);
    }
    changed_.remove(transfer.id);
    emit TransferChanged(transfer.id);
    emit ForMeLine(transfer.peer, EndText(transfer));
}

void FileTransfers::MarkProgress(Transfer& transfer, quint64 bytes) {
    transfer.bytesDone = bytes;
    transfer.lastActiveMs = NowMs();
    changed_.insert(transfer.id);
    if (!changeTimer_.isActive()) {
        changeTimer_.start();
    }
}

Transfer& FileTransfers::Add(Transfer transfer) {
    transfer.id = nextId_++;
    transfer.lastActiveMs = NowMs();
    const quint64 id = transfer.id;
    Transfer& added = transfers_.emplace(id, std::move(transfer)).first->second;
    emit TransferAdded(id);
    return added;
}

Transfer* FileTransfers::FindLive(const QByteArray& token, const QByteArray& peer) {
    for (auto& [id, transfer] : transfers_) {
        if (transfer.token == token && transfer.peer == peer && IsLive(transfer.state)) {
            return &transfer;
        }
    }
    return nullptr;
}

Transfer* FileTransfers::FindMutable(quint64 id) {
    const auto found = transfers_.find(id);
    return found == transfers_.end() ? nullptr : &found->second;
}

const Transfer* FileTransfers::Find(quint64 id) const {
    const auto found = transfers_.find(id);
    return found == transfers_.end() ? nullptr : &found->second;
}

std::vector<const Transfer*> FileTransfers::Transfers() const {
    std::vector<const Transfer*> all;
    for (const auto& [id, transfer] : transfers_) {
        all.push_back(&transfer);
    }
    return all;
}

}  // namespace lanchat::transfer
