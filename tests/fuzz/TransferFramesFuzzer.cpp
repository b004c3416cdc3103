// Any bytes may arrive on a transfer connection. The frame reader must take the same frames
// whether the bytes come at once or a few at a time, those frames must be exactly the bytes
// they came from, and it must stop only at a header that is no frame or where bytes run out.
// The fixed-size bodies that decode must encode to the very bytes they came from.

#include <QIODevice>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "transfer/FrameReader.h"

using namespace lanchat::transfer;
using lanchat::fuzzing::Check;

namespace {

// A connection that has received only part of its bytes so far, as a socket has.
class Trickle final : public QIODevice {
  public:
    explicit Trickle(QByteArrayView bytes) : bytes_(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return arrived_ - position_ + QIODevice::bytesAvailable();
    }
    void Arrive(qsizetype count) { arrived_ = std::min(arrived_ + count, bytes_.size()); }
    bool AllArrived() const { return arrived_ == bytes_.size(); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qsizetype count = std::min<qsizetype>(maxSize, arrived_ - position_);
        std::memcpy(data, bytes_.data() + position_, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArrayView bytes_;
    qsizetype arrived_ = 0;
    qsizetype position_ = 0;
};

struct Reading {
    std::vector<Frame> frames;
    bool broken = false;
};

// Reads frames as the bytes arrive in pieces of the sizes given, taken in turn.
Reading Read(QByteArrayView bytes, FramesFrom from, const std::vector<qsizetype>& pieces) {
    Trickle connection(bytes);
    FrameReader reader(from);
    Reading reading;
    for (size_t n = 0; !connection.AllArrived() && !reader.Broken(); ++n) {
        connection.Arrive(pieces[n % pieces.size()]);
        while (std::optional<Frame> frame = reader.Next(connection)) {
            reading.frames.push_back(std::move(*frame));
        }
    }
    reading.broken = reader.Broken();
    return reading;
}

template <typename T>
void CheckRoundTrip(std::optional<T> (*decode)(QByteArrayView), QByteArray (*encode)(const T&),
                    const QByteArray& body) {
    if (const std::optional<T> value = decode(body)) {
        Check(encode(*value) == body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the side that reads the rest.
    const FramesFrom from = data[0] % 2 == 0 ? FramesFrom::Receiver : FramesFrom::Sender;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1),
                               static_cast<qsizetype>(size - 1));
    const Reading whole = Read(bytes, from, {bytes.size()});
    // Pieces that split headers and bodies at every place a short input has.
    const Reading pieces = Read(bytes, from, {1, 3, 2, 7, 64, 5});
    Check(pieces.broken == whole.broken && pieces.frames.size() == whole.frames.size());
    QByteArray taken;
    for (size_t n = 0; n < whole.frames.size(); ++n) {
        const Frame& frame = whole.frames[n];
        Check(pieces.frames[n].type == frame.type && pieces.frames[n].body == frame.body);
        taken += EncodeFrame(frame.type, frame.body);
        if (frame.type == FrameType::FileRequest) {
            CheckRoundTrip(&DecodeFileRequest, &EncodeFileRequest, frame.body);
        } else if (frame.type == FrameType::FileStart) {
            CheckRoundTrip(&DecodeFileStart, &EncodeFileStart, frame.body);
        }
    }
    Check(bytes.startsWith(taken));
    const QByteArrayView rest = bytes.sliced(taken.size());
    const std::optional<FrameHeader> next = DecodeFrameHeader(rest);
    if (whole.broken) {
        Check(rest.size() >= kFrameHeaderSize &&
              (!next || SentByReceiver(next->type) != (from == FramesFrom::Receiver)));
    } else {
        Check(rest.size() < kFrameHeaderSize ||
              (next && rest.size() < kFrameHeaderSize + next->bodySize));
    }
    return 0;
}
