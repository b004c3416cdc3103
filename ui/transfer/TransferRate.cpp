/*
 * Keeps timestamped byte counts covering about the last three seconds. The speed is the bytes
 * gained from the oldest to the newest sample, divided by their time span; the time left divides
 * the bytes still missing by that speed.
 */
#include "ui/transfer/TransferRate.h"

#include <cmath>

namespace lanchat::transfer {

void TransferRate::Sample(qint64 nowMs, quint64 bytesDone) {
    if (!samples_.empty() && bytesDone < samples_.back().bytes) {
        samples_.clear();  // a restart from an earlier offset
    }
    samples_.push_back({nowMs, bytesDone});
    // Keep one sample older than the window, so the window is always spanned.
    while (samples_.size() > 2 && nowMs - samples_[1].ms >= kWindowMs) {
        samples_.pop_front();
    }
}

std::optional<double> TransferRate::BytesPerSecond() const {
    if (samples_.size() < 2) {
        return std::nullopt;
    }
    const qint64 span = samples_.back().ms - samples_.front().ms;
    if (span < kShortestSpanMs) {
        return std::nullopt;
    }
    return static_cast<double>(samples_.back().bytes - samples_.front().bytes) * 1000.0 /
           static_cast<double>(span);
}

std::optional<qint64> TransferRate::SecondsLeft(quint64 totalSize) const {
    const std::optional<double> rate = BytesPerSecond();
    if (!rate || *rate <= 0) {
        return std::nullopt;
    }
    // The time left counts from the last sampled byte count, not from any later one.
    const quint64 done = samples_.back().bytes;
    const quint64 left = totalSize > done ? totalSize - done : 0;
    // Rounding up means a transfer still missing bytes never shows zero. For example, 1000 bytes
    // at 300 B/s gives 3.33, which becomes 4.
    return static_cast<qint64>(std::ceil(static_cast<double>(left) / *rate));
}

}  // namespace lanchat::transfer
