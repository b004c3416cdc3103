#include "transfer/Download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>

#include "common/WorkerThread.h"
#include "transfer/SafeNames.h"

namespace lanchat::transfer {

namespace {

constexpr qint64 kReadBuffer = 4 * 1024 * 1024;
constexpr qint64 kHashStep = 2 * 1024 * 1024;
constexpr int kFramesPerStep = 64;
// Files asked for before the one under way ends, so that small files do not each wait a round
// trip; only files without a .part to resume are asked for ahead.
constexpr std::size_t kRequestsAhead = 32;

QString RefusalText(const QByteArray& body) {
    switch (DecodeByteBody(body, 1, 5).value_or(0)) {
        case static_cast<quint8>(Refusal::UnknownToken):
            return QStringLiteral("对方已没有这次文件传送");
        case static_cast<quint8>(Refusal::WrongAddress):
            return QStringLiteral("这次文件传送不是发给本机这个地址的");
        case static_cast<quint8>(Refusal::FileUnavailable):
            return QStringLiteral("对方的文件已改动或无法读取");
        case static_cast<quint8>(Refusal::Cancelled):
            return QStringLiteral("对方取消了文件传送");
        default:
            return QStringLiteral("对方拒绝了请求");
    }
}

// The usual failures in the window's language; Qt's own words for the rare ones.
QString SocketErrorText(const QTcpSocket& socket) {
    switch (socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("对方拒绝连接");
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("连接超时");
        case QAbstractSocket::NetworkError:
            return QStringLiteral("网络不通");
        default:
            return socket.errorString();
    }
}

}  // namespace

Download::Download(Source source, QString folder, QObject* parent)
    : QObject(parent), source_(std::move(source)), folder_(std::move(folder)) {
    socket_.setReadBufferSize(kReadBuffer);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // Requests are small and the next files wait on them: no Nagle delay.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket_.write(EncodeFrame(FrameType::Open, source_.token));
        socket_.write(EncodeFrame(FrameType::ListRequest, {}));
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        silence_.start();
        ReadFrames();
    });
    silence_.setSingleShot(true);
    silence_.setInterval(source_.silenceLimitMs);
    connect(&silence_, &QTimer::timeout, this, [this] { Fail(QStringLiteral("对方已无响应")); });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // What arrived before the close still counts, such as the last file's end.
        for (qint64 left = -1; !done_ && socket_.bytesAvailable() != left;) {
            left = socket_.bytesAvailable();
            ReadFrames();
        }
        Fail(QStringLiteral("连接已断开"));
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_.error() != QAbstractSocket::RemoteHostClosedError) {
            Fail(SocketErrorText(socket_));
        }
    });
}

Download::~Download() {
    // The socket outlives the other members: it must not call back into them as it closes.
    done_ = true;
    socket_.disconnect(this);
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

void Download::Fail(const QString& error, bool discardPart, Result result) {
    if (done_) {
        return;
    }
    done_ = true;
    const bool hadPart = part_ != nullptr;
    part_.reset();
    if (hadPart && discardPart) {
        QFile::remove(PartPath());
    }
    socket_.abort();
    emit Finished(result, error);
}

void Download::ReadFrames() {
    for (int n = 0; n < kFramesPerStep && !done_; ++n) {
        std::optional<Frame> frame = reader_.Next(socket_);
        if (reader_.Broken()) {
            Fail(QStringLiteral("对方发来了无法识别的数据"), true);
            return;
        }
        if (!frame || !Handle(*frame)) {
            return;
        }
    }
    if (!done_ && socket_.bytesAvailable() > 0) {
        QTimer::singleShot(0, this, &Download::ReadFrames);
    }
}

bool Download::Handle(const Frame& frame) {
    if (frame.type == FrameType::Refused) {
        const bool cancelled = frame.body == QByteArray(1, static_cast<char>(Refusal::Cancelled));
        Fail(RefusalText(frame.body), false, cancelled ? Result::Cancelled : Result::Failed);
        return false;
    }
    if (!listed_) {
        if (frame.type != FrameType::List) {
            Fail(QStringLiteral("对方没有发来文件列表"));
            return false;
        }
        return TakeList(frame.body);
    }
    if (part_ == nullptr || prefixLeft_ > 0) {
        Fail(QStringLiteral("对方发来了没有请求的数据"), true);
        return false;
    }
    switch (frame.type) {
        case FrameType::FileStart: {
            const std::optional<FileStart> start = DecodeFileStart(frame.body);
            const Wanted& wanted = files_[next_];
            if (started_ || !start || start->index != wanted.index || start->offset != offset_ ||
                start->size != wanted.size) {
                Fail(QStringLiteral("对方发来的文件或大小与列表不符"), true);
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
            Fail(QStringLiteral("对方发来了没有请求的数据"), true);
            return false;
    }
}

bool Download::TakeList(const QByteArray& body) {
    const std::optional<std::vector<ListEntry>> entries = DecodeList(body);
    if (!entries) {
        Fail(QStringLiteral("文件列表无法识别"));
        return false;
    }
    quint32 fileCount = 0;
    quint64 totalSize = 0;
    std::vector<std::pair<QStringList, bool>> places;
    for (quint32 n = 0; n < entries->size(); ++n) {
        const ListEntry& entry = (*entries)[n];
        std::optional<QStringList> elements = SafeRelativePath(entry.path);
        if (!elements) {
            Fail(QStringLiteral("文件列表里有不允许的名字"));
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
        Fail(QStringLiteral("文件列表与发送时说的不符"));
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
            Fail(QStringLiteral("无法建立文件夹 %1").arg(folders.join(u'/')));
            return false;
        }
    }
    listed_ = true;
    NextFile();
    return !done_;
}

QString Download::PartPath() const {
    return folder_ + u'/' + files_[next_].elements.join(u'/') + QStringLiteral(".part");
}

void Download::NextFile() {
    if (next_ == files_.size()) {
        done_ = true;
        socket_.write(EncodeFrame(FrameType::Finished, QByteArray(1, 4)));
        socket_.disconnectFromHost();
        emit Progress(doneBefore_);
        emit Finished(Result::Intact, {});
        return;
    }
    const QString path = PartPath();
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
        Fail(QStringLiteral("无法写入 %1").arg(path));
        return;
    }
    // Another download of the same file into the same folder (a re-offer accepted while the
    // first attempt still hangs) must not write into it too.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        Fail(QStringLiteral("%1 正在接收中").arg(path));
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
    for (qint64 hashed = 0; prefixLeft_ > 0 && hashed < kHashStep;) {
        block = part_->read(std::min<qint64>(static_cast<qint64>(prefixLeft_), kDataChunkLimit));
        if (block.isEmpty()) {
            Fail(QStringLiteral("无法读取 %1").arg(part_->fileName()));
            return;
        }
        sha_.Add(block);
        prefixLeft_ -= static_cast<quint64>(block.size());
        position_ += static_cast<quint64>(block.size());
        hashed += block.size();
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
    socket_.write(
        EncodeFrame(FrameType::FileRequest, EncodeFileRequest({files_[requested_].index, offset})));
    ++requested_;
}

void Download::RequestAhead() {
    while (requested_ < files_.size() && requested_ - next_ < kRequestsAhead) {
        const QString part =
            folder_ + u'/' + files_[requested_].elements.join(u'/') + QStringLiteral(".part");
        struct stat status {};
        if (::lstat(QFile::encodeName(part).constData(), &status) == 0) {
            return;  // asked for once it is under way, from where it stopped
        }
        Request(0);
    }
}

bool Download::TakeData(const QByteArray& data) {
    if (!started_ || position_ + static_cast<quint64>(data.size()) > files_[next_].size) {
        Fail(QStringLiteral("对方发来的数据多于文件大小"), true);
        return false;
    }
    if (part_->write(data) != data.size()) {
        Fail(QStringLiteral("无法写入 %1").arg(part_->fileName()));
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
        Fail(QStringLiteral("对方发来的数据少于文件大小"), true);
        return false;
    }
    if (sha != sha_.Finish()) {
        Fail(QStringLiteral("%1 收到时已损坏").arg(wanted.elements.join(u'/')), true);
        return false;
    }
    if (!part_->flush()) {
        Fail(QStringLiteral("无法写入 %1").arg(part_->fileName()));
        return false;
    }
    part_.reset();
    const QString wantedPath = folder_ + u'/' + wanted.elements.join(u'/');
    const std::optional<QString> final = MoveToFreeName(PartPath(), wantedPath);
    if (!final) {
        Fail(QStringLiteral("无法命名 %1").arg(wantedPath));
        return false;
    }
    emit FileReceived(final->sliced(folder_.size() + 1), wanted.size, sha);
    doneBefore_ += wanted.size;
    ++next_;
    NextFile();
    return !done_;
}

}  // namespace lanchat::transfer
