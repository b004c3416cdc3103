#include "delivery/IncomingStream.h"

#include <algorithm>
#include <utility>

namespace lanchat::delivery {

namespace {

std::vector<EpochMark>::iterator FindMark(std::vector<EpochMark>& epochs, quint64 epoch) {
    return std::find_if(epochs.begin(), epochs.end(),
                        [epoch](const EpochMark& mark) { return mark.epoch == epoch; });
}

}  // namespace

IncomingStream::IncomingStream(const ReceiverState& state, size_t holdLimit)
    : state_(state), holdLimit_(holdLimit) {}

IncomingStream::Arrival IncomingStream::LineArrived(const LineRecord& record) {
    EpochMark& mark = MarkOf(record.epoch);
    if (heldEpoch_ != record.epoch) {
        held_.clear();
        heldEpoch_ = record.epoch;
    }
    Arrival arrival;
    // The sender gave up the lines below its oldest: held ones among them are not shown.
    // Differences, not sums, so that nothing wraps at the top of the sequences.
    if (record.oldest > 0 && record.oldest - 1 > mark.delivered) {
        held_.erase(held_.begin(), held_.lower_bound(record.oldest));
        mark.delivered = record.oldest - 1;
        stateChanged_ = true;
    }
    // Every new line goes through the held ones, the next to show always finding room, so that
    // a copy held before the gap closed is shown once.
    const quint64 ahead = record.sequence - mark.delivered;
    if (record.sequence > mark.delivered && ahead <= kHoldSpan &&
        (ahead == 1 || held_.size() < holdLimit_ || held_.contains(record.sequence))) {
        held_.emplace(record.sequence, record.line);
    }
    for (auto next = held_.begin(); next != held_.end() && next->first - mark.delivered == 1;
         next = held_.erase(next)) {
        arrival.shown.push_back(std::move(next->second));
        ++mark.delivered;
        stateChanged_ = true;
    }
    arrival.receipt = {record.epoch, mark.delivered, 0};
    for (const auto& [sequence, line] : held_) {
        arrival.receipt.following |= quint64{1} << (sequence - mark.delivered - 1);
    }
    return arrival;
}

void IncomingStream::TakeUp(const ReceiverState& stored) {
    state_ = stored;
    const auto mark = FindMark(state_.epochs, heldEpoch_);
    held_.erase(held_.begin(),
                held_.upper_bound(mark != state_.epochs.end() ? mark->delivered : 0));
}

bool IncomingStream::TakeStateChanged() {
    return std::exchange(stateChanged_, false);
}

EpochMark& IncomingStream::MarkOf(quint64 epoch) {
    std::vector<EpochMark>& epochs = state_.epochs;
    const auto found = FindMark(epochs, epoch);
    EpochMark mark = found != epochs.end() ? *found : EpochMark{epoch, 0};
    if (found != epochs.end()) {
        epochs.erase(found);
    } else if (epochs.size() >= kEpochLimit) {
        epochs.erase(epochs.begin());
    }
    epochs.push_back(mark);
    return epochs.back();
}

}  // namespace lanchat::delivery
