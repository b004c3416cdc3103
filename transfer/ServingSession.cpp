/*
 * Serves one receiver's connection. The first bytes decide whether frames come plain from the
 * socket or decrypted through a SealedSocket handshake. reader_ then reads frames, and Handle
 * answers them. The first frame must be an Open carrying the token, which lookup_ turns into the
 * offered files. After the list is sent, file requests are queued and served one at a time.
 * StartFile opens the file, and Pump hashes the bytes before the requested offset, then sends Data
 * frames in bounded steps driven by bytesWritten and zero-delay timers. Each file ends with a
 * FileEnd carrying its digest. A refusal writes a Refused frame when it can, then closes.
 */
#include "transfer/ServingSession.h"

#include <QHostAddress>
#include <QTimer>

#include "common/WorkerThread.h"
#include "transfer/ExtensionDatagrams.h"

namespace lanchat::transfer {

namespace {

// How much is queued on the socket before the next chunk is read from disk: enough to keep
// the wire busy, little enough to keep memory flat.
constexpr qint64 kQueuedLimit = 2 * 1024 * 1024;
// Caps one Pump call at 8 chunks of 256 KiB, 2 MiB, so a fast socket cannot hold the event loop.
constexpr int kChunksPerStep = 8;
// A file request that arrives with this many already waiting is refused as a bad request.
constexpr std::size_t kQueuedRequestLimit = 64;

}  // namespace

ServingSession::ServingSession(QTcpSocket* socket, OfferLookup lookup, SealedLookup sealedLookup,
                               QObject* parent)
    : QObject(parent),
      socket_(socket),
      lookup_(std::move(lookup)),
      sealedLookup_(std::move(sealedLookup)) {
    // As a child the socket is deleted with the session.
    socket_->setParent(this);
    // Bounds how far the socket reads ahead of the frame reader.
    socket_->setReadBufferSize(2 * 1024 * 1024);
    // A small file's last frames must not wait for the receiver's acknowledgement.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QTcpSocket::readyRead, this, &ServingSession::ReadFrames);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ServingSession::Pump);
    connect(socket_, &QTcpSocket::disconnected, this, &ServingSession::Closed);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ServingSession::Closed);
    // Bytes that arrived before these connections existed raise no new readyRead, so they are read
    // now.
    ReadFrames();
}

ServingSession::~ServingSession() {
    // The socket, a child, goes after the members: it must not call back into them as it closes.
    socket_->disconnect(this);
    if (sealed_ != nullptr) {
        socket_->disconnect(sealed_);
    }
}

void ServingSession::Close() {
    Q_ASSERT(OnThreadOf(*this));
    Refuse(Refusal::Cancelled);
}

void ServingSession::Refuse(Refusal why) {
    if (frames_ != nullptr) {
        // Until the frame path is chosen there is nowhere to write a refusal, and the socket just
        // closes.
        frames_->write(EncodeFrame(FrameType::Refused, EncodeRefusal(why)));
    }
    FlushAndClose();
}

void ServingSession::FlushAndClose() {
    // Handed to the system now: the session may be deleted before the event loop would
    // have written it, as when the program quits.
    if (sealed_ != nullptr) {
        sealed_->Flush();
    }
    socket_->flush();
    socket_->disconnectFromHost();
    // With file_ gone, a pending Pump returns at once.
    file_.reset();
}

bool ServingSession::ChooseFrames() {
    if (frames_ != nullptr) {
        return true;
    }
    // Fewer than four bytes cannot tell sealed from plain, so this waits for the next readyRead.
    if (socket_->bytesAvailable() < kSealedMagic.size()) {
        return false;
    }
    // peek leaves the bytes in the socket, so a plain connection's frame reader still sees them
    // from the start.
    if (socket_->peek(kSealedMagic.size()) != kSealedMagic) {
        frames_ = socket_;
        return true;
    }
    const QHostAddress peer = socket_->peerAddress();
    sealed_ = new SealedSocket(
        *socket_,
        SealedHandshake::Responder([lookup = sealedLookup_, peer](const QByteArray& locator) {
            return lookup(locator, peer);
        }),
        this);
    frames_ = sealed_;
    // From here frames come decrypted from sealed_, so the socket's own readyRead must stop
    // driving ReadFrames.
    disconnect(socket_, &QTcpSocket::readyRead, this, &ServingSession::ReadFrames);
    connect(sealed_, &QIODevice::readyRead, this, &ServingSession::ReadFrames);
    connect(sealed_, &SealedSocket::Refused, this, &ServingSession::FlushAndClose);
    connect(sealed_, &SealedSocket::Broken, this, &ServingSession::FlushAndClose);
    sealed_->Start();
    return false;  // its readyRead says when frames are there
}

void ServingSession::ReadFrames() {
    if (!ChooseFrames()) {
        return;
    }
    // The loop ends once a refusal or a Finished frame has disconnected the socket.
    while (socket_->state() == QAbstractSocket::ConnectedState) {
        std::optional<Frame> frame = reader_.Next(*frames_);
        if (reader_.Broken()) {
            Refuse(Refusal::BadRequest);
            return;
        }
        if (!frame) {
            return;
        }
        if (!Handle(*frame)) {
            return;
        }
    }
}

bool ServingSession::Handle(const Frame& frame) {
    if (files_ == nullptr) {
        // Any first frame other than an Open of exactly kTokenSize bytes is refused.
        if (frame.type != FrameType::Open || frame.body.size() != kTokenSize) {
            Refuse(Refusal::BadRequest);
            return false;
        }
        std::optional<crypto::PublicKey> key;
        if (sealed_ != nullptr) {
            // The handshake was made for one offer: its token alone opens.
            if (frame.body != sealed_->Handshake().Token()) {
                Refuse(Refusal::BadRequest);
                return false;
            }
            // The key the handshake proved goes to lookup_; a plain connection passes none.
            key = sealed_->Handshake().RemoteKey();
        }
        auto found = lookup_(frame.body, socket_->peerAddress(), key);
        if (const Refusal* refusal = std::get_if<Refusal>(&found)) {
            Refuse(*refusal);
            return false;
        }
        token_ = frame.body;
        files_ = std::get<std::shared_ptr<const OfferedFiles>>(found);
        // Example: entries of 10, 0 and 5 bytes give bytesBefore_ of 0, 10 and 10.
        quint64 total = 0;
        for (const ListEntry& entry : files_->entries) {
            bytesBefore_.push_back(total);
            total += entry.size;
        }
        emit Progress(token_, 0);
        return true;
    }
    switch (frame.type) {
        case FrameType::ListRequest:
            // A second list request, or one with a body, falls through to a refusal.
            if (!frame.body.isEmpty() || listSent_) {
                break;
            }
            listSent_ = true;
            frames_->write(EncodeFrame(FrameType::List, EncodeList(files_->entries)));
            return true;
        case FrameType::FileRequest:
            if (const std::optional<FileRequest> request = DecodeFileRequest(frame.body);
                request && listSent_ && queued_.size() < kQueuedRequestLimit) {
                queued_.push_back(*request);
                StartQueued();
                // StartQueued may already have refused and closed the socket; false then stops
                // ReadFrames.
                return socket_->state() == QAbstractSocket::ConnectedState;
            }
            break;
        case FrameType::Finished:
            if (const std::optional<Completion> completion = DecodeCompletion(frame.body)) {
                emit Finished(token_, *completion == Completion::Done);
                // The receiver ends the session here, so no Refused frame is written.
                socket_->disconnectFromHost();
                return false;
            }
            break;
        default:
            break;
    }
    Refuse(Refusal::BadRequest);
    return false;
}

bool ServingSession::StartFile(const FileRequest& request) {
    // The offset may equal the size: then only FileStart and a FileEnd carrying the whole file's
    // digest are sent.
    if (request.index >= files_->entries.size() || files_->entries[request.index].isFolder ||
        request.offset > files_->entries[request.index].size) {
        Refuse(Refusal::BadRequest);
        return false;
    }
    const ListEntry& entry = files_->entries[request.index];
    auto file = std::make_unique<QFile>(files_->localPaths[request.index]);
    // A file whose size on disk differs from the listed size is refused as unavailable.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        static_cast<quint64>(file->size()) != entry.size) {
        Refuse(Refusal::FileUnavailable);
        return false;
    }
    doneBefore_ = bytesBefore_[request.index];
    file_ = std::move(file);
    sha_.Reset();
    prefixLeft_ = request.offset;
    // Example: with a size of 1000 and an offset of 400, 400 bytes are hashed first, then 600 are
    // sent.
    remaining_ = entry.size - request.offset;
    position_ = 0;
    frames_->write(EncodeFrame(FrameType::FileStart,
                               EncodeFileStart({request.index, request.offset, entry.size})));
    Pump();
    return true;
}

void ServingSession::StartQueued() {
    if (file_ == nullptr && !queued_.empty()) {
        const FileRequest request = queued_.front();
        queued_.pop_front();
        // A failure is not returned, because StartFile has already refused.
        StartFile(request);
    }
}

void ServingSession::Pump() {
    // Cleared first, so that this call may schedule the next one.
    pumpQueued_ = false;
    if (file_ == nullptr) {
        return;
    }
    // chunk_ is sized once and reused by every later call.
    if (chunk_.size() != kDataChunkLimit) {
        chunk_.resize(kDataChunkLimit);
    }
    const auto readInto = [this](quint64 count) {
        return file_->read(chunk_.data(), static_cast<qint64>(count)) == static_cast<qint64>(count);
    };
    // The bytes before the offset are hashed so that FileEnd covers the whole file. The loop stops
    // once about kBytesPerTurn were hashed in this call, spreading a large prefix over several
    // turns.
    for (quint64 hashed = 0; prefixLeft_ > 0 && hashed < Sha256::kBytesPerTurn;) {
        const quint64 count = std::min<quint64>(prefixLeft_, kDataChunkLimit);
        if (!readInto(count)) {
            Refuse(Refusal::FileUnavailable);
            return;
        }
        sha_.Add(QByteArrayView(chunk_).first(static_cast<qsizetype>(count)));
        prefixLeft_ -= count;
        hashed += count;
        position_ += count;
    }
    // No data is written yet, so no bytesWritten will come; a timer resumes the hashing.
    if (prefixLeft_ > 0) {
        pumpQueued_ = true;
        QTimer::singleShot(0, this, &ServingSession::Pump);
        return;
    }
    // Stops at kChunksPerStep chunks or once kQueuedLimit bytes are queued; bytesWritten then
    // calls Pump again.
    for (int n = 0; n < kChunksPerStep && remaining_ > 0 && frames_->bytesToWrite() < kQueuedLimit;
         ++n) {
        const quint64 count = std::min<quint64>(remaining_, kDataChunkLimit);
        if (!readInto(count)) {
            Refuse(Refusal::FileUnavailable);
            return;
        }
        const QByteArrayView data = QByteArrayView(chunk_).first(static_cast<qsizetype>(count));
        sha_.Add(data);
        // The header and the body are written apart, so the chunk is never copied into one frame.
        frames_->write(EncodeFrameHeader(FrameType::Data, data.size()));
        frames_->write(data.data(), data.size());
        remaining_ -= count;
        position_ += count;
    }
    if (progress_.Due(doneBefore_ + position_)) {
        emit Progress(token_, doneBefore_ + position_);
    }
    if (remaining_ == 0) {
        // The digest covers the whole file, prefix included.
        frames_->write(EncodeFrame(FrameType::FileEnd, sha_.Finish()));
        file_.reset();
        StartQueued();
    } else if (frames_->bytesToWrite() < kQueuedLimit && !pumpQueued_) {
        pumpQueued_ = true;
        QTimer::singleShot(0, this, &ServingSession::Pump);
    }
}

}  // namespace lanchat::transfer
