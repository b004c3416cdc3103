/*
 * Gives the machine's local time, recomputing the UTC offset only when the minute changes, so most
 * calls skip the time-zone lookup.
 */
#include "chat/Clock.h"

namespace lanchat {

QDateTime SystemClock::Now() const {
    constexpr qint64 kMsPerMinute = 60'000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / kMsPerMinute != offsetMinute_) {
        offsetMinute_ = now / kMsPerMinute;
        offsetSeconds_ = QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc();
    }
    return QDateTime::fromMSecsSinceEpoch(now, Qt::OffsetFromUTC, offsetSeconds_);
}

}  // namespace lanchat
