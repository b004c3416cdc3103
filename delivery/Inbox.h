#pragma once

// Every stream of private lines from others, one per peer's pinned key, saved through the store
// before its lines are handed out to be shown, so that a restart never shows a line twice.
// Another program of the user may save the streams too: the inbox takes a stream up as that
// program saved it before it handles a line, and a save refused because that program saved just
// then goes once more on what it saved, so neither shows a line the other showed.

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
    IncomingStream& StreamFrom(const QByteArray& key);
    // True when another program saved the stream from key since this one loaded or saved it,
    // and the stream goes on from what it saved.
    bool TakeUpIfChanged(const QByteArray& key);
    // Nothing, and the stream as it was, when its new mark was not saved.
    std::optional<IncomingStream::Arrival> ArriveAndSave(const QByteArray& key,
                                                         const LineRecord& record);

    DeliveryStore& store_;
    size_t holdLimit_;
    std::map<QByteArray, IncomingStream> streams_;
};

}  // namespace lanchat::delivery
