#include "transfer/Download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QNetworkProxy>
#include <QTimer>

#include "common/WorkerThread.h"
#include "transfer/DownloadFolder.h"
#include "transfer/SafeNames.h"

namespace lanchat::transfer {

namespace {

constexpr qint64 kReadBuffer = 4 * 1024 * 1024;
constexpr int kFramesPerStep = 64;
// Files asked for before the one under way ends, so that small files do not each wait a round
// trip; only files without a .part to resume are asked for ahead.
constexpr std::size_t kRequestsAhead = 32;

Failure RefusalFailure(std::optional<Refusal> refusal) {
    switch (refusal.value_or(Refusal::BadRequest)) {
        case Refusal::UnknownToken:
            return FailureReason::OfferGone;
        case Refusal::WrongAddress:
            return FailureReason::OfferedElsewhere;
        case Refusal::FileUnavailable:
            return FailureReason::SenderFileUnavailable;
        case Refusal::BadRequest:
        case Refusal::Cancelled:
            break;
    }
    return FailureReason::RequestRefused;
}

// The usual failures by name; the system's own words for the rare ones.
Failure SocketFailure(const QTcpSocket& socket) {
    switch (socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return {FailureReason::ConnectionRefused, {}};
        case QAbstractSocket::SocketTimeoutError:
            return {FailureReason::ConnectionTimedOut, {}};
        case QAbstractSocket::NetworkError:
            return {FailureReason::NetworkDown, {}};
        default:
            return {FailureReason::ConnectionError, socket.errorString()};
    }
}

}  // namespace

Download::Download(Source source, QString folder, QObject* parent)
    : QObject(parent), source_(std::move(source)), folder_(std::move(folder)) {
    // Made before the socket's other connections, so that it opens the last records before the
    // close is handled below.
    if (source_.keys) {
        sealed_ = new SealedSocket(socket_,
                                   SealedHandshake::Initiator(*source_.keys, source_.token), this);
        frames_ = sealed_;
        connect(sealed_, &SealedSocket::Refused, this, &Download::TakeRefusal);
        // What opened so far is the sender's own: the part stays to resume from.
        connect(sealed_, &SealedSocket::Broken, this, [this] { Fail({FailureReason::Garbled}); });
    }
    socket_.setReadBufferSize(kReadBuffer);
    // Straight to the sender on the local network, never through a proxy of the system's,
    // which would also cost a look-up before every connection.
    socket_.setProxy(QNetworkProxy::NoProxy);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // Requests are small and the next files wait on them: no Nagle delay.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (sealed_ != nullptr) {
            sealed_->Start();
        }
        frames_->write(EncodeFrame(FrameType::Open, source_.token));
        frames_->write(EncodeFrame(FrameType::ListRequest, {}));
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { silence_.start(); });
    connect(frames_, &QIODevice::readyRead, this, &Download::ReadFrames);
    silence_.setSingleShot(true);
    silence_.setInterval(source_.silenceLimitMs);
    connect(&silence_, &QTimer::timeout, this, [this] { Fail({FailureReason::SenderSilent, {}}); });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // What arrived before the close still counts, such as the last file's end.
        for (qint64 left = -1; !done_ && frames_->bytesAvailable() != left;) {
            left = frames_->bytesAvailable();
            ReadFrames();
        }
        Fail({FailureReason::ConnectionLost, {}});
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_.error() != QAbstractSocket::RemoteHostClosedError) {
            Fail(SocketFailure(socket_));
        }
    });
}

Download::~Download() {
    // The socket outlives the other members: it must not call back into them as it closes.
    done_ = true;
    socket_.disconnect(this);
    if (sealed_ != nullptr) {
        socket_.disconnect(sealed_);
    }
    socket_.abort();
}

void Download::Start() {
    Q_ASSERT(OnThreadOf(*this));
    silence_.start();
    socket_.bind(source_.local);
    socket_.connectToHost(source_.sender, source_.port);
}

void Download::Abort() {
    Q_ASSERT(OnThreadOf(*this));
    done_ = true;
    part_.reset();
    socket_.abort();
}

void Download::FailForSender(FailureReason reason) {
    Fail({reason, {}}, true);
}

void Download::Fail(const Failure& failure, bool discardPart, Result result) {
    if (done_) {
        return;
    }
    done_ = true;
    const bool hadPart = part_ != nullptr;
    part_.reset();
    if (hadPart && discardPart) {
        QFile::remove(PartPath(PlaceOf(next_)));
    }
    socket_.abort();
    emit Finished(result, failure);
}

void Download::ReadFrames() {
    for (int n = 0; n < kFramesPerStep && !done_; ++n) {
        std::optional<Frame> frame = reader_.Next(*frames_);
        if (reader_.Broken()) {
            FailForSender(FailureReason::Garbled);
            return;
        }
        if (!frame || !Handle(*frame)) {
            return;
        }
    }
    if (!done_ && frames_->bytesAvailable() > 0) {
        QTimer::singleShot(0, this, &Download::ReadFrames);
    }
}

bool Download::Handle(const Frame& frame) {
    if (frame.type == FrameType::Refused) {
        TakeRefusal(DecodeRefusal(frame.body));
        return false;
    }
    if (!listed_) {
        if (frame.type != FrameType::List) {
            Fail({FailureReason::NoList, {}});
            return false;
        }
        return TakeList(frame.body);
    }
    if (part_ == nullptr || prefixLeft_ > 0) {
        FailForSender(FailureReason::Unrequested);
        return false;
    }
    switch (frame.type) {
        case FrameType::FileStart: {
            const std::optional<FileStart> start = DecodeFileStart(frame.body);
            const Wanted& wanted = files_[next_];
            if (started_ || !start || start->index != wanted.index || start->offset != offset_ ||
                start->size != wanted.size) {
                FailForSender(FailureReason::FileMismatch);
                return false;
            }
            started_ = true;
            return true;
        }
        case FrameType::Data:
            return TakeData(frame.body);
        case FrameType::FileEnd:
            return EndFile(frame.body);
        default:
            FailForSender(FailureReason::Unrequested);
            return false;
    }
}

void Download::TakeRefusal(std::optional<Refusal> refusal) {
    Fail(RefusalFailure(refusal), false,
         refusal == Refusal::Cancelled ? Result::Cancelled : Result::Failed);
}

bool Download::TakeList(const QByteArray& body) {
    const std::optional<std::vector<ListEntry>> entries = DecodeList(body);
    if (!entries) {
        Fail({FailureReason::ListUnreadable, {}});
        return false;
    }
    quint32 fileCount = 0;
    quint64 totalSize = 0;
    std::vector<std::pair<QStringList, bool>> places;
    for (quint32 n = 0; n < entries->size(); ++n) {
        const ListEntry& entry = (*entries)[n];
        std::optional<QStringList> elements = SafeRelativePath(entry.path);
        if (!elements) {
            Fail({FailureReason::ForbiddenName, {}});
            return false;
        }
        if (!entry.isFolder) {
            ++fileCount;
            totalSize += entry.size;
            files_.push_back({n, *elements, entry.size});
        }
        places.emplace_back(std::move(*elements), entry.isFolder);
    }
    if (fileCount != source_.fileCount || totalSize != source_.totalSize) {
        Fail({FailureReason::ListDisagrees, {}});
        return false;
    }
    QStringList made;
    for (const auto& [elements, isFolder] : places) {
        const QStringList folders = isFolder ? elements : elements.mid(0, elements.size() - 1);
        if (folders == made) {
            continue;  // the files of one folder come one after another
        }
        made = folders;
        if (!MakeFoldersInside(folder_, folders)) {
            Fail({FailureReason::FolderNotMade, folders.join(u'/')});
            return false;
        }
    }
    listed_ = true;
    NextFile();
    return !done_;
}

QString Download::PlaceOf(std::size_t wanted) const {
    return folder_ + u'/' + files_[wanted].elements.join(u'/');
}

void Download::NextFile() {
    if (next_ == files_.size()) {
        done_ = true;
        frames_->write(EncodeFrame(FrameType::Finished, EncodeCompletion(Completion::Done)));
        // Handed to the system now: the download may be deleted before the event loop
        // would have written it, and the sender learns of the end from it.
        if (sealed_ != nullptr) {
            sealed_->Flush();
        }
        socket_.flush();
        socket_.disconnectFromHost();
        emit Progress(doneBefore_);
        emit Finished(Result::Intact, {});
        return;
    }
    const QString path = PartPath(PlaceOf(next_));
    // Never through a link planted where the part goes, and only ever a plain file; opened by
    // hand, as QFile would look the file up twice more, a cost per small file.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat status {};
    auto part = std::make_unique<QFile>(path);
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        !part->open(descriptor, QIODevice::ReadWrite | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        Fail({FailureReason::CannotWrite, path});
        return;
    }
    // Another download of the same file into the same folder (a re-offer accepted while the
    // first attempt still hangs) must not write into it too.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        Fail({FailureReason::AlreadyReceiving, path});
        return;
    }
    // A file asked for from its start starts empty. An empty file is left as it is: ext4
    // writes a file truncated to nothing out to disk as it closes, a cost per small file.
    const bool requested = next_ < requested_;
    quint64 found = static_cast<quint64>(status.st_size);
    if (found != 0 && (requested || found > files_[next_].size)) {
        part->resize(0);
        found = 0;
    }
    part_ = std::move(part);
    offset_ = found;
    prefixLeft_ = offset_;
    position_ = 0;
    started_ = false;
    sha_.Reset();
    HashPrefix();
}

void Download::HashPrefix() {
    if (done_ || part_ == nullptr) {
        return;
    }
    silence_.start();  // nothing is asked for until the part is hashed, however long it is
    QByteArray block;
    for (quint64 hashed = 0; prefixLeft_ > 0 && hashed < Sha256::kBytesPerTurn;) {
        block = part_->read(std::min<qint64>(static_cast<qint64>(prefixLeft_), kDataChunkLimit));
        if (block.isEmpty()) {
            Fail({FailureReason::CannotRead, part_->fileName()});
            return;
        }
        sha_.Add(block);
        prefixLeft_ -= static_cast<quint64>(block.size());
        position_ += static_cast<quint64>(block.size());
        hashed += static_cast<quint64>(block.size());
    }
    if (progress_.Due(doneBefore_ + position_)) {
        emit Progress(doneBefore_ + position_);
    }
    if (prefixLeft_ > 0) {
        QTimer::singleShot(0, this, &Download::HashPrefix);
        return;
    }
    if (next_ == requested_) {
        Request(offset_);
    }
    RequestAhead();
    ReadFrames();
}

void Download::Request(quint64 offset) {
    frames_->write(
        EncodeFrame(FrameType::FileRequest, EncodeFileRequest({files_[requested_].index, offset})));
    ++requested_;
}

void Download::RequestAhead() {
    while (requested_ < files_.size() && requested_ - next_ < kRequestsAhead) {
        const QString part = PartPath(PlaceOf(requested_));
        struct stat status {};
        if (::lstat(QFile::encodeName(part).constData(), &status) == 0) {
            return;  // asked for once it is under way, from where it stopped
        }
        Request(0);
    }
}

bool Download::TakeData(const QByteArray& data) {
    if (!started_ || position_ + static_cast<quint64>(data.size()) > files_[next_].size) {
        FailForSender(FailureReason::TooMuchData);
        return false;
    }
    if (part_->write(data) != data.size()) {
        Fail({FailureReason::CannotWrite, part_->fileName()});
        return false;
    }
    sha_.Add(data);
    position_ += static_cast<quint64>(data.size());
    if (progress_.Due(doneBefore_ + position_)) {
        emit Progress(doneBefore_ + position_);
    }
    return true;
}

bool Download::EndFile(const QByteArray& sha) {
    const Wanted& wanted = files_[next_];
    if (!started_ || position_ != wanted.size) {
        FailForSender(FailureReason::TooLittleData);
        return false;
    }
    if (sha != sha_.Finish()) {
        Fail({FailureReason::Damaged, wanted.elements.join(u'/')}, true);
        return false;
    }
    if (!part_->flush()) {
        Fail({FailureReason::CannotWrite, part_->fileName()});
        return false;
    }
    part_.reset();
    const QString wantedPath = PlaceOf(next_);
    const std::optional<QString> final = MoveToFreeName(PartPath(wantedPath), wantedPath);
    if (!final) {
        Fail({FailureReason::CannotName, wantedPath});
        return false;
    }
    emit FileReceived(final->sliced(folder_.size() + 1), wanted.size, sha);
    doneBefore_ += wanted.size;
    ++next_;
    NextFile();
    return !done_;
}

}  // namespace lanchat::transfer
