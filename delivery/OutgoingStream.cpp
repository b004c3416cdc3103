#include "delivery/OutgoingStream.h"

#include <QRandomGenerator>
#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace lanchat::delivery {

namespace {

constexpr qint64 kAtOnce = std::numeric_limits<qint64>::min();
constexpr int kLastSending = static_cast<int>(OutgoingStream::kRetryOffsetsMs.size()) + 1;

// Random, so that a sender whose saved state was lost never reuses a stream the receiver knows.
quint64 NewEpoch() {
    quint64 epoch = 0;
    while (epoch == 0) {
        epoch = QRandomGenerator::system()->generate64();
    }
    return epoch;
}

}  // namespace

OutgoingStream::OutgoingStream(const SenderState& state)
    : epoch_(state.epoch), nextSequence_(state.nextSequence) {
    if (epoch_ == 0) {
        epoch_ = NewEpoch();
        nextSequence_ = 1;
        stateChanged_ = true;
    }
    for (const StoredLine& stored : state.lines) {
        lines_.push_back({stored.sequence, stored.line, stored.submittedMs});
    }
}

std::optional<quint64> OutgoingStream::Submit(QByteArray line, qint64 nowMs) {
    if (lines_.size() >= static_cast<size_t>(kQueueLimit)) {
        return std::nullopt;
    }
    const quint64 sequence = nextSequence_++;
    const LineState state = proven_ ? LineState::Sending : LineState::Away;
    lines_.push_back({sequence, std::move(line), nowMs, state});
    changes_.push_back({sequence, state});
    stateChanged_ = true;
    return sequence;
}

void OutgoingStream::WithdrawLast() {
    lines_.pop_back();
    --nextSequence_;
    changes_.pop_back();
}

void OutgoingStream::KeyProven() {
    proven_ = true;
    for (Pending& line : lines_) {
        line.sendings = 0;
        line.held = false;
        line.presenceDue = false;
        SetState(line, LineState::Sending);
    }
}

void OutgoingStream::KeyLost() {
    proven_ = false;
    for (Pending& line : lines_) {
        SetState(line, LineState::Away);
    }
}

void OutgoingStream::PresenceHeard() {
    if (!proven_) {
        return;
    }
    for (Pending& line : lines_) {
        line.presenceDue = line.state == LineState::Away;
    }
}

bool OutgoingStream::ReceiptArrived(const ReceiptRecord& receipt) {
    if (receipt.epoch != epoch_ || receipt.cumulative >= nextSequence_) {
        return false;
    }
    while (!lines_.empty() && lines_.front().sequence <= receipt.cumulative) {
        SetState(lines_.front(), LineState::Delivered);
        lines_.pop_front();
        stateChanged_ = true;
    }
    for (Pending& line : lines_) {
        const quint64 offset = line.sequence - receipt.cumulative - 1;
        if (offset < 64 && (receipt.following >> offset & 1) != 0) {
            line.held = true;
        }
    }
    return true;
}

void OutgoingStream::TakeUp(const SenderState& stored) {
    const bool sameEpoch = stored.epoch == epoch_;
    // Receipts and expiry end lines oldest first: those below the oldest left ended here.
    const quint64 endedHere =
        !sameEpoch ? 0 : (lines_.empty() ? nextSequence_ : lines_.front().sequence);
    std::deque<Pending> lines;
    auto mine = lines_.begin();
    for (const StoredLine& line : stored.lines) {
        if (line.sequence < endedHere) {
            continue;
        }
        for (; sameEpoch && mine != lines_.end() && mine->sequence < line.sequence; ++mine) {
            endedElsewhere_.push_back(std::move(*mine));
        }
        if (sameEpoch && mine != lines_.end() && mine->sequence == line.sequence) {
            lines.push_back(std::move(*mine++));
        } else {
            lines.push_back({line.sequence, line.line, line.submittedMs});
            if (proven_) {
                SetState(lines.back(), LineState::Sending);
            }
        }
    }
    endedElsewhere_.insert(endedElsewhere_.end(), std::make_move_iterator(mine),
                           std::make_move_iterator(lines_.end()));
    lines_ = std::move(lines);
    // Never back within an epoch, should the file have been put back from an older copy.
    nextSequence_ = sameEpoch ? std::max(nextSequence_, stored.nextSequence) : stored.nextSequence;
    epoch_ = stored.epoch;
    stateChanged_ = State() != stored;
}

std::vector<LineRecord> OutgoingStream::Poll(qint64 nowMs) {
    // The other program gives a line up only once it is this old; else the line was shown.
    for (Pending& line : endedElsewhere_) {
        if (Expired(line, nowMs)) {
            SetState(line, LineState::Undelivered, UndeliveredReason::Expired);
        } else {
            SetState(line, LineState::Delivered);
        }
    }
    endedElsewhere_.clear();
    // Lines are numbered as written, so the oldest expires first; the receiver skips what was
    // given up because each record names the oldest line still offered.
    while (!lines_.empty() && Expired(lines_.front(), nowMs)) {
        SetState(lines_.front(), LineState::Undelivered, UndeliveredReason::Expired);
        lines_.pop_front();
        stateChanged_ = true;
    }
    std::vector<LineRecord> records;
    for (Pending& line : lines_) {
        if (!InWindow(line)) {
            break;
        }
        const std::optional<qint64> due = DueMs(line);
        if (!due || *due > nowMs) {
            continue;
        }
        if (line.state == LineState::Away) {
            line.presenceDue = false;
        } else if (line.sendings == kLastSending) {
            SetState(line, LineState::Away);
            continue;
        } else {
            if (line.sendings == 0) {
                line.firstSentMs = nowMs;
            }
            ++line.sendings;
            // Retries missed while the caller could not poll (a suspended machine) are not
            // sent in a burst: one goes, and the schedule goes on from now.
            while (line.sendings < kLastSending && *DueMs(line) <= nowMs) {
                ++line.sendings;
            }
            // The schedule runs on for a held line, so that it goes Away and comes again at
            // the next presence should the receiver have lost it.
            if (line.held) {
                continue;
            }
        }
        records.push_back({epoch_, line.sequence, lines_.front().sequence, line.line});
    }
    return records;
}

std::optional<qint64> OutgoingStream::NextWakeMs() const {
    if (!endedElsewhere_.empty()) {
        return kAtOnce;
    }
    std::optional<qint64> wake;
    if (!lines_.empty()) {
        wake = lines_.front().submittedMs + kExpiryMs;
    }
    for (const Pending& line : lines_) {
        if (!InWindow(line)) {
            break;
        }
        if (const std::optional<qint64> due = DueMs(line)) {
            wake = std::min(wake.value_or(*due), *due);
        }
    }
    return wake;
}

std::vector<LineChange> OutgoingStream::TakeChanges() {
    return std::exchange(changes_, {});
}

SenderState OutgoingStream::State() const {
    SenderState state{epoch_, nextSequence_, {}};
    for (const Pending& line : lines_) {
        state.lines.push_back({line.sequence, line.line, line.submittedMs});
    }
    return state;
}

void OutgoingStream::SetState(Pending& line, LineState state, UndeliveredReason reason) {
    if (line.state == state) {
        return;
    }
    line.state = state;
    changes_.push_back({line.sequence, state, reason});
}

bool OutgoingStream::InWindow(const Pending& line) const {
    return line.sequence - lines_.front().sequence < kInFlightLimit;
}

bool OutgoingStream::Expired(const Pending& line, qint64 nowMs) {
    return nowMs - line.submittedMs >= kExpiryMs;
}

std::optional<qint64> OutgoingStream::DueMs(const Pending& line) const {
    if (!proven_) {
        return std::nullopt;
    }
    if (line.state == LineState::Away) {
        return line.presenceDue ? std::optional(kAtOnce) : std::nullopt;
    }
    if (line.sendings == 0) {
        return kAtOnce;
    }
    if (line.sendings == kLastSending) {
        return line.firstSentMs + kAwayAfterMs;
    }
    return line.firstSentMs + kRetryOffsetsMs[static_cast<size_t>(line.sendings - 1)];
}

}  // namespace lanchat::delivery
