#include "delivery/Inbox.h"

namespace lanchat::delivery {

Inbox::Inbox(DeliveryStore& store, size_t holdLimit) : store_(store), holdLimit_(holdLimit) {
    for (const auto& [key, state] : store_.LoadReceivers()) {
        streams_.emplace(key, IncomingStream(state, holdLimit_));
    }
}

std::optional<IncomingStream::Arrival> Inbox::LineArrived(const QByteArray& key,
                                                          const LineRecord& record) {
    IncomingStream& stream =
        streams_.try_emplace(key, IncomingStream(ReceiverState{}, holdLimit_)).first->second;
    // What to go back to: at most kHoldSpan held lines, whose bytes are shared, not copied.
    IncomingStream before = stream;
    IncomingStream::Arrival arrival = stream.LineArrived(record);
    if (stream.TakeStateChanged() && !store_.SaveReceiver(key, stream.State())) {
        stream = std::move(before);
        return std::nullopt;
    }
    return arrival;
}

}  // namespace lanchat::delivery
