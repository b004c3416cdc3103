#pragma once

// Takes whole frames off a socket as their bytes arrive, holding at most one frame's body. A
// side reads only the frames the other side sends: a header of another kind breaks the
// connection before its body is given room, so no host that connects to the serving side can
// make it hold a list's 64 MiB.

#include <QByteArray>
#include <QIODevice>
#include <optional>

#include "transfer/TcpFrames.h"

namespace lanchat::transfer {

struct Frame {
    FrameType type;
    QByteArray body;
};

// Whose frames a reader takes: the serving side reads the receiver's, a download the sender's.
enum class FramesFrom { Receiver, Sender };

class FrameReader {
  public:
    explicit FrameReader(FramesFrom from) : from_(from) {}

    // The next whole frame, or nothing until more bytes arrive (or when broken).
    std::optional<Frame> Next(QIODevice& device);
    // A header that is no frame of ours, or one the other side never sends, arrived: the
    // connection is to be closed.
    bool Broken() const { return broken_; }

  private:
    const FramesFrom from_;
    std::optional<FrameHeader> header_;
    QByteArray body_;
    qsizetype filled_ = 0;  // of body_, read so far
    bool broken_ = false;
};

}  // namespace lanchat::transfer
