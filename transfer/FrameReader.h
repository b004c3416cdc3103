#pragma once

// Takes whole frames off a socket as their bytes arrive, holding at most one frame's body.

#include <QByteArray>
#include <QIODevice>
#include <optional>

#include "transfer/TcpFrames.h"

namespace lanchat::transfer {

struct Frame {
    FrameType type;
    QByteArray body;
};

class FrameReader {
  public:
    // The next whole frame, or nothing until more bytes arrive (or when broken).
    std::optional<Frame> Next(QIODevice& device);
    // A header that is no frame of ours arrived: the connection is to be closed.
    bool Broken() const { return broken_; }

  private:
    std::optional<FrameHeader> header_;
    QByteArray body_;
    qsizetype filled_ = 0;  // of body_, read so far
    bool broken_ = false;
};

}  // namespace lanchat::transfer
