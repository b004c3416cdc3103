#include "history/HistoryRecorder.h"

namespace lanchat {

HistoryRecorder::HistoryRecorder(std::unique_ptr<HistoryStore> store, const Clock& clock,
                                 QObject* parent)
    : QObject(parent), clock_(clock), store_(std::move(store)) {
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(kBatchIntervalMs);
    connect(&batchTimer_, &QTimer::timeout, this, &HistoryRecorder::HandOver);
    writer_ = std::thread([this] { WriteLoop(); });
}

HistoryRecorder::~HistoryRecorder() {
    HandOver();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void HistoryRecorder::Keep(std::span<const ShownLine> lines) {
    if (!IsOn()) {
        return;
    }
    const QDateTime now = clock_.Now();
    for (const ShownLine& line : lines) {
        pending_.push_back({now, line, localAddress_});
    }
    if (!batchTimer_.isActive()) {
        batchTimer_.start();
    }
}

void HistoryRecorder::Flush() {
    HandOver();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (handedOver_.empty() && !writing_) || failed_; });
}

bool HistoryRecorder::IsOn() const {
    const std::lock_guard lock(mutex_);
    return !failed_;
}

void HistoryRecorder::HandOver() {
    batchTimer_.stop();
    if (pending_.empty()) {
        return;
    }
    {
        // Only the vector moves under the lock, whatever the backlog: the event loop never
        // waits for more than that.
        const std::lock_guard lock(mutex_);
        handedOver_.push_back(std::exchange(pending_, {}));
    }
    changed_.notify_all();
}

void HistoryRecorder::WriteLoop() {
    for (;;) {
        std::vector<std::vector<KeptLine>> batches;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !handedOver_.empty(); });
            if (handedOver_.empty()) {
                return;  // stopping, and everything is written
            }
            batches.swap(handedOver_);
            writing_ = true;
        }
        const std::optional<HistoryFailure> failure = Write(std::move(batches));
        {
            const std::lock_guard lock(mutex_);
            writing_ = false;
            if (failure) {
                failed_ = true;
                handedOver_.clear();
                QMetaObject::invokeMethod(
                    this, [this, failure = *failure] { emit Failed(failure); },
                    Qt::QueuedConnection);
            }
        }
        changed_.notify_all();
    }
}

std::optional<HistoryFailure> HistoryRecorder::Write(std::vector<std::vector<KeptLine>> batches) {
    // Whatever was handed over while the last transaction was written goes in one.
    std::vector<KeptLine> lines = std::move(batches.front());
    for (auto batch = batches.begin() + 1; batch != batches.end(); ++batch) {
        lines.insert(lines.end(), std::make_move_iterator(batch->begin()),
                     std::make_move_iterator(batch->end()));
    }
    return store_->Append(lines);
}

}  // namespace lanchat
