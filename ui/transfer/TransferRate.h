#pragma once

// The speed of a transfer and the time it still needs, from its byte count over the last
// few seconds, so that a stall shows at once and a burst does not promise too much.

#include <QtGlobal>
#include <deque>
#include <optional>

namespace lanchat::transfer {

class TransferRate {
  public:
    static constexpr qint64 kWindowMs = 3000;
    // Less than this between the oldest and newest sample says nothing yet.
    static constexpr qint64 kShortestSpanMs = 500;

    void Sample(qint64 nowMs, quint64 bytesDone);

    std::optional<double> BytesPerSecond() const;
    // Whole seconds, rounded up; none while the speed is unknown or zero.
    std::optional<qint64> SecondsLeft(quint64 totalSize) const;

  private:
    struct Point {
        qint64 ms;
        quint64 bytes;
    };
    std::deque<Point> samples_;
};

}  // namespace lanchat::transfer
