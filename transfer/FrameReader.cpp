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
        header_ = DecodeFrameHeader(device.read(kFrameHeaderSize));
        if (!header_) {
            broken_ = true;
            return std::nullopt;
        }
        body_.clear();
    }
    const qsizetype missing = header_->bodySize - body_.size();
    if (missing > 0) {
        body_.append(device.read(std::min(missing, device.bytesAvailable())));
        if (body_.size() < header_->bodySize) {
            return std::nullopt;
        }
    }
    Frame frame{header_->type, std::exchange(body_, {})};
    header_.reset();
    return frame;
}

}  // namespace lanchat::transfer
