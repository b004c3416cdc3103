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
        pending_.push_back({now, line});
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
        const std::lock_guard lock(mutex_);
        if (handedOver_.empty()) {
            handedOver_.swap(pending_);
        } else {
            handedOver_.insert(handedOver_.end(), std::make_move_iterator(pending_.begin()),
                               std::make_move_iterator(pending_.end()));
        }
    }
    pending_.clear();
    changed_.notify_all();
}

void HistoryRecorder::WriteLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !handedOver_.empty(); });
        if (handedOver_.empty()) {
            return;  // stopping, and everything is written
        }
        // Whatever was handed over while the last batch was written goes in one transaction.
        const std::vector<KeptLine> batch = std::exchange(handedOver_, {});
        writing_ = true;
        lock.unlock();
        const std::optional<HistoryFailure> failure = store_->Append(batch);
        lock.lock();
        writing_ = false;
        if (failure) {
            failed_ = true;
            handedOver_.clear();
            QMetaObject::invokeMethod(
                this, [this, failure = *failure] { emit Failed(failure); }, Qt::QueuedConnection);
        }
        changed_.notify_all();
    }
}

}  // namespace lanchat
