/*
 * Next keeps its place across calls. First it reads a header once a whole one is there, then fills
 * body_ as bytes come until the body is complete. A header that does not decode, or that comes
 * from the wrong side, sets broken_ for good.
 */
#include "transfer/FrameReader.h"

namespace lanchat::transfer {

std::optional<Frame> FrameReader::Next(QIODevice& device) {
    if (broken_) {
        return std::nullopt;
    }
    if (!header_) {
        if (device.bytesAvailable() < kFrameHeaderSize) {
            return std::nullopt;
        }
        char header[kFrameHeaderSize];
        device.read(header, kFrameHeaderSize);
        header_ = DecodeFrameHeader(QByteArrayView(header, kFrameHeaderSize));
        // Frames of the side this reader itself belongs to are refused like garbled ones.
        if (header_ && SentByReceiver(header_->type) != (from_ == FramesFrom::Receiver)) {
            header_.reset();
        }
        if (!header_) {
            broken_ = true;
            return std::nullopt;
        }
        // The last frame's buffer is used again unless its taker still holds it.
        body_.resize(header_->bodySize);
        filled_ = 0;
    }
    if (filled_ < header_->bodySize) {
        const qint64 got = device.read(body_.data() + filled_, header_->bodySize - filled_);
        // A failed read counts as nothing read.
        filled_ += std::max<qint64>(got, 0);
        if (filled_ < header_->bodySize) {
            return std::nullopt;
        }
    }
    const FrameType type = header_->type;
    header_.reset();
    return Frame{type, body_};
}

}  // namespace lanchat::transfer
