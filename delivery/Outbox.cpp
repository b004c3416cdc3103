/*
 * Keeps one OutgoingStream per key and routes each caller event to the stream for that key. A
 * stream is created when a line is first submitted to the key or when another program's save of it
 * turns up. Before an event that depends on shared state, TakeUpIfChanged pulls in the other
 * program's save. After a change, Save writes the stream's state and clears its changed flag only
 * on success. A refused save is retried once, and only when the reload actually found newer state,
 * so a full or read-only disk fails at once instead of looping.
 */
#include "delivery/Outbox.h"

#include <algorithm>

namespace lanchat::delivery {

Outbox::Outbox(DeliveryStore& store) : store_(store) {
    for (const auto& [key, state] : store_.LoadSenders()) {
        streams_.emplace(key, OutgoingStream(state));
    }
}

std::optional<quint64> Outbox::Submit(const QByteArray& key, QByteArray line, qint64 nowMs) {
    TakeUpIfChanged(key);
    // The line is passed on without being moved, so the retry below can submit the same bytes.
    std::optional<quint64> sequence = SubmitAndSave(key, line, nowMs);
    // Refused as another program saved the stream just then: once more, after its lines.
    if (!sequence && TakeUpIfChanged(key)) {
        // The failed attempt was withdrawn, so this one may be given the same sequence number.
        sequence = SubmitAndSave(key, line, nowMs);
    }
    return sequence;
}

void Outbox::KeyProven(const QByteArray& key) {
    // Recorded before the reload, so a stream that Begin creates during the reload starts proven.
    proven_.insert(key);
    TakeUpIfChanged(key);
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->KeyProven();
    }
}

void Outbox::KeyLost(const QByteArray& key) {
    // No reload or save follows: KeyLost changes only line states, which State() does not keep.
    proven_.erase(key);
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->KeyLost();
    }
}

void Outbox::PresenceHeard(const QByteArray& key) {
    TakeUpIfChanged(key);
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->PresenceHeard();
    }
}

void Outbox::ReceiptArrived(const QByteArray& key, const ReceiptRecord& receipt) {
    // The receipt may answer lines another program numbered, sent from there or from here.
    TakeUpIfChanged(key);
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->ReceiptArrived(receipt);
        // Acknowledged lines leave the stream here, which changes what must be saved.
        SaveIfChanged(key, *stream);
    }
}

std::vector<Outbox::Outgoing> Outbox::Poll(qint64 nowMs) {
    std::vector<Outgoing> outgoing;
    for (auto& [key, stream] : streams_) {
        // Records gathered here stay in outgoing even if the save below is refused.
        PollStream(key, stream, nowMs, &outgoing);
        // Refused as another program saved the stream just then: once more, on what it saved,
        // whose new lines go now rather than at the next round.
        if (!Save(key, stream) && TakeUpIfChanged(key)) {
            PollStream(key, stream, nowMs, &outgoing);
            Save(key, stream);
        }
    }
    return outgoing;
}

bool Outbox::HasLinesFor(const QByteArray& key) const {
    const auto found = streams_.find(key);
    return found != streams_.end() && found->second.HasLines();
}

std::optional<qint64> Outbox::NextWakeMs() const {
    std::optional<qint64> wake;
    for (const auto& [key, stream] : streams_) {
        if (const std::optional<qint64> due = stream.NextWakeMs()) {
            // value_or(*due) makes the first due time the starting minimum.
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
    OutgoingStream* stream = ExistingStream(key);
    // An empty SenderState has epoch 0, so the new stream draws a fresh epoch and is marked
    // changed.
    return stream ? *stream : Begin(key, SenderState{});
}

OutgoingStream* Outbox::ExistingStream(const QByteArray& key) {
    const auto found = streams_.find(key);
    return found != streams_.end() ? &found->second : nullptr;
}

OutgoingStream& Outbox::Begin(const QByteArray& key, const SenderState& state) {
    OutgoingStream& stream = streams_.emplace(key, OutgoingStream(state)).first->second;
    if (proven_.contains(key)) {
        stream.KeyProven();
    }
    return stream;
}

bool Outbox::TakeUpIfChanged(const QByteArray& key) {
    const std::optional<SenderState> stored = store_.ReloadSenderIfChanged(key);
    if (!stored) {
        return false;
    }
    if (OutgoingStream* stream = ExistingStream(key)) {
        stream->TakeUp(*stored);
    } else {
        Begin(key, *stored);
    }
    return true;
}

std::optional<quint64> Outbox::SubmitAndSave(const QByteArray& key, const QByteArray& line,
                                             qint64 nowMs) {
    OutgoingStream& stream = StreamTo(key);
    const std::optional<quint64> sequence = stream.Submit(line, nowMs);
    // Nothing is saved when Submit refused the line, for example because the queue was full.
    if (sequence && !Save(key, stream)) {
        stream.WithdrawLast();
        return std::nullopt;
    }
    return sequence;
}

void Outbox::PollStream(const QByteArray& key, OutgoingStream& stream, qint64 nowMs,
                        std::vector<Outgoing>* outgoing) {
    for (LineRecord& record : stream.Poll(nowMs)) {
        outgoing->push_back({key, std::move(record)});
    }
}

bool Outbox::SaveIfChanged(const QByteArray& key, OutgoingStream& stream) {
    // Refused as another program saved the stream just then: once more, on what it saved.
    return Save(key, stream) || (TakeUpIfChanged(key) && Save(key, stream));
}

bool Outbox::Save(const QByteArray& key, OutgoingStream& stream) {
    // An unchanged stream counts as saved, so a poll with nothing new never writes to the store.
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
