#include "delivery/Outbox.h"

#include <algorithm>

namespace lanchat::delivery {

Outbox::Outbox(DeliveryStore& store) : store_(store) {
    for (const auto& [key, state] : store_.LoadSenders()) {
        streams_.emplace(key, OutgoingStream(state));
    }
}

std::optional<quint64> Outbox::Submit(const QByteArray& key, QByteArray line, qint64 nowMs) {
    OutgoingStream& stream = StreamTo(key);
    const std::optional<quint64> sequence = stream.Submit(std::move(line), nowMs);
    if (sequence && !SaveIfChanged(key, stream)) {
        stream.WithdrawLast();
        return std::nullopt;
    }
    return sequence;
}

void Outbox::KeyProven(const QByteArray& key) {
    proven_.insert(key);
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->KeyProven();
    }
}

void Outbox::KeyLost(const QByteArray& key) {
    proven_.erase(key);
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->KeyLost();
    }
}

void Outbox::PresenceHeard(const QByteArray& key) {
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->PresenceHeard();
    }
}

void Outbox::ReceiptArrived(const QByteArray& key, const ReceiptRecord& receipt) {
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->ReceiptArrived(receipt);
        SaveIfChanged(key, *stream);
    }
}

std::vector<Outbox::Outgoing> Outbox::Poll(qint64 nowMs) {
    std::vector<Outgoing> outgoing;
    for (auto& [key, stream] : streams_) {
        for (LineRecord& record : stream.Poll(nowMs)) {
            outgoing.push_back({key, std::move(record)});
        }
        SaveIfChanged(key, stream);
    }
    return outgoing;
}

std::optional<qint64> Outbox::NextWakeMs() const {
    std::optional<qint64> wake;
    for (const auto& [key, stream] : streams_) {
        if (const std::optional<qint64> due = stream.NextWakeMs()) {
            wake = std::min(wake.value_or(*due), *due);
        }
    }
    return wake;
}

std::vector<Outbox::Change> Outbox::TakeChanges() {
    std::vector<Change> changes;
    for (auto& [key, stream] : streams_) {
        for (const LineChange& change : stream.TakeChanges()) {
            changes.push_back({key, change});
        }
    }
    return changes;
}

OutgoingStream& Outbox::StreamTo(const QByteArray& key) {
    auto found = streams_.find(key);
    if (found == streams_.end()) {
        found = streams_.emplace(key, OutgoingStream(SenderState{})).first;
        if (proven_.contains(key)) {
            found->second.KeyProven();
        }
    }
    return found->second;
}

OutgoingStream* Outbox::ExistingStream(const QByteArray& key) {
    const auto found = streams_.find(key);
    return found != streams_.end() ? &found->second : nullptr;
}

bool Outbox::SaveIfChanged(const QByteArray& key, OutgoingStream& stream) {
    if (!stream.StateChanged()) {
        return true;
    }
    if (!store_.SaveSender(key, stream.State())) {
        return false;
    }
    stream.StateSaved();
    return true;
}

}  // namespace lanchat::delivery
