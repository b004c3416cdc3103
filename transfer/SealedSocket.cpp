#include "transfer/SealedSocket.h"

#include <QTimer>
#include <cstring>

namespace lanchat::transfer {

namespace {

// Opened bytes the reader has not taken before the socket is read further, so that the other
// side's pace follows the reader's.
constexpr qint64 kOpenedLimit = 1024 * 1024;
constexpr qint64 kPullChunk = 256 * 1024;

}  // namespace

SealedSocket::SealedSocket(QTcpSocket& socket, SealedHandshake handshake, QObject* parent)
    : QIODevice(parent), socket_(socket), handshake_(std::move(handshake)) {
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { Pull(); });
    // Made before the owner's: the last bytes are opened before the owner hears of the close.
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { Pull(true); });
}

void SealedSocket::Start() {
    Send(handshake_.TakeWire());
    Pull();
}

qint64 SealedSocket::bytesAvailable() const {
    return opened_.size() - openedRead_ + QIODevice::bytesAvailable();
}

qint64 SealedSocket::bytesToWrite() const {
    return (stream_ ? stream_->Waiting() : held_.size()) + socket_.bytesToWrite();
}

void SealedSocket::Flush() {
    if (stream_) {
        QByteArray wire;
        stream_->Flush(wire);
        Send(wire);
    }
    socket_.flush();
}

qint64 SealedSocket::readData(char* data, qint64 maxSize) {
    const qint64 count = std::min<qint64>(maxSize, opened_.size() - openedRead_);
    std::memcpy(data, opened_.constData() + openedRead_, static_cast<std::size_t>(count));
    openedRead_ += count;
    if (openedRead_ == opened_.size()) {
        opened_.resize(0);
        openedRead_ = 0;
    }
    // Not from here: the reader is in the middle of its work, and hears of new bytes later.
    if (!pullQueued_ && socket_.bytesAvailable() > 0 && bytesAvailable() < kOpenedLimit) {
        pullQueued_ = true;
        QTimer::singleShot(0, this, [this] { Pull(); });
    }
    return count;
}

qint64 SealedSocket::writeData(const char* data, qint64 size) {
    const QByteArrayView plaintext(data, static_cast<qsizetype>(size));
    if (!stream_) {
        held_.append(plaintext);
        return size;
    }
    QByteArray wire;
    if (!stream_->Seal(plaintext, wire)) {
        QMetaObject::invokeMethod(&socket_, &QTcpSocket::abort, Qt::QueuedConnection);
        return -1;
    }
    Send(wire);
    // Frames written in one turn of the event loop share records.
    if (stream_->Waiting() > 0 && !flushQueued_) {
        flushQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            flushQueued_ = false;
            Flush();
        });
    }
    return size;
}

void SealedSocket::Pull(bool all) {
    pullQueued_ = false;
    if (broken_ || !socket_.isReadable()) {
        return;  // ended, or closed by its owner
    }
    if (openedRead_ > 0) {
        opened_.remove(0, openedRead_);
        openedRead_ = 0;
    }
    const qint64 before = bytesAvailable();
    do {
        incoming_.Append(socket_.read(kPullChunk));
        if (!OpenArrived()) {
            return;
        }
    } while (socket_.bytesAvailable() > 0 && (all || bytesAvailable() < kOpenedLimit));
    if (bytesAvailable() > before) {
        emit readyRead();
    }
}

bool SealedSocket::OpenArrived() {
    if (!stream_ && !FinishHandshake()) {
        return false;
    }
    if (!stream_) {
        return true;  // waiting for the rest of the handshake
    }
    while (const std::optional<QByteArrayView> record = incoming_.Next()) {
        if (!stream_->Open(*record, opened_)) {
            broken_ = true;
            emit Broken();
            return false;
        }
    }
    return true;
}

bool SealedSocket::FinishHandshake() {
    switch (handshake_.Take(incoming_)) {
        case SealedHandshake::Progress::Waiting:
            return true;
        case SealedHandshake::Progress::Done: {
            stream_.emplace(*handshake_.Split());
            // The frames written so far go at once: they wait for the answer to them.
            QByteArray wire = handshake_.TakeWire();
            stream_->Seal(held_, wire);
            stream_->Flush(wire);
            held_.clear();
            Send(wire);
            return true;
        }
        case SealedHandshake::Progress::Refused:
            Send(handshake_.TakeWire());
            broken_ = true;
            emit Refused(*handshake_.Why());
            return false;
        case SealedHandshake::Progress::Failed:
            break;
    }
    broken_ = true;
    emit Broken();
    return false;
}

void SealedSocket::Send(const QByteArray& wire) {
    if (!wire.isEmpty()) {
        socket_.write(wire);
    }
}

}  // namespace lanchat::transfer
