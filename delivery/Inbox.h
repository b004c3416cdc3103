#pragma once

// Every stream of private lines from others, one per peer's pinned key, saved through the store
// before its lines are handed out to be shown, so that a restart never shows a line twice.

#include <QByteArray>
#include <map>
#include <optional>

#include "delivery/DeliveryStore.h"
#include "delivery/IncomingStream.h"

namespace lanchat::delivery {

class Inbox {
  public:
    explicit Inbox(DeliveryStore& store, size_t holdLimit = IncomingStream::kHoldSpan);

    // The lines to show and the receipt to seal and send back to key. Nothing when the stream's
    // new mark could not be saved: the line is taken as never received, so nothing is shown
    // or acknowledged and the sender sends it again later.
    std::optional<IncomingStream::Arrival> LineArrived(const QByteArray& key,
                                                       const LineRecord& record);

  private:
    DeliveryStore& store_;
    size_t holdLimit_;
    std::map<QByteArray, IncomingStream> streams_;
};

}  // namespace lanchat::delivery
