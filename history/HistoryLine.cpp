/*
 * Rebuilds the kept time in the UTC offset stored with it.
 */
#include "history/HistoryLine.h"

namespace lanchat {

QDateTime HistoryLine::KeptAt() const {
    return QDateTime::fromMSecsSinceEpoch(keptAtMs, Qt::OffsetFromUTC, utcOffsetSeconds);
}

}  // namespace lanchat
