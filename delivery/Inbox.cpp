#include "delivery/Inbox.h"

namespace lanchat::delivery {

Inbox::Inbox(DeliveryStore& store, size_t holdLimit) : store_(store), holdLimit_(holdLimit) {
    for (const auto& [key, state] : store_.LoadReceivers()) {
        streams_.emplace(key, IncomingStream(state, holdLimit_));
    }
}

std::optional<IncomingStream::Arrival> Inbox::LineArrived(const QByteArray& key,
                                                          const LineRecord& record) {
    TakeUpIfChanged(key);
    std::optional<IncomingStream::Arrival> arrival = ArriveAndSave(key, record);
    // Refused as another program saved the stream just then: once more, on what it showed.
    if (!arrival && TakeUpIfChanged(key)) {
        arrival = ArriveAndSave(key, record);
    }
    return arrival;
}

IncomingStream& Inbox::StreamFrom(const QByteArray& key) {
    return streams_.try_emplace(key, IncomingStream(ReceiverState{}, holdLimit_)).first->second;
}

bool Inbox::TakeUpIfChanged(const QByteArray& key) {
    const std::optional<ReceiverState> stored = store_.ReloadReceiverIfChanged(key);
    if (stored) {
        StreamFrom(key).TakeUp(*stored);
    }
    return stored.has_value();
}

std::optional<IncomingStream::Arrival> Inbox::ArriveAndSave(const QByteArray& key,
                                                            const LineRecord& record) {
    IncomingStream& stream = StreamFrom(key);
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
