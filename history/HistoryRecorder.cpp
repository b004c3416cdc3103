#include "history/HistoryRecorder.h"

using namespace Qt::StringLiterals;

namespace lanchat {

// The work posted to writer_ captures this recorder, which lives on the owner's thread. That
// is safe: on the writer it touches only store_, which only the writer uses, and what is
// guarded by mutex_; and the destructor stops the writer before any member goes. Failures
// come back through invokeMethod on this recorder, so they are emitted on its own thread.

HistoryRecorder::HistoryRecorder(std::unique_ptr<HistoryStore> store, const Clock& clock,
                                 QObject* parent)
    : QObject(parent), clock_(clock), store_(std::move(store)), writer_(u"history writer"_s) {
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(kBatchIntervalMs);
    connect(&batchTimer_, &QTimer::timeout, this, &HistoryRecorder::HandOver);
}

HistoryRecorder::~HistoryRecorder() {
    HandOver();
    if (writer_.Started()) {
        writer_.Post([this] { store_.reset(); });  // closed on the thread that used it
    }
    writer_.Stop();
}

void HistoryRecorder::Keep(std::span<const ShownLine> lines) {
    Q_ASSERT(OnThreadOf(*this));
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
    Q_ASSERT(OnThreadOf(*this));
    HandOver();
    if (writer_.Started()) {
        // Runs after the write asked for, if any: what was handed over is written by then.
        writer_.Call([] {});
    }
}

bool HistoryRecorder::IsOn() const {
    const std::lock_guard lock(mutex_);
    return !failed_;
}

void HistoryRecorder::HandOver() {
    Q_ASSERT(OnThreadOf(*this));
    batchTimer_.stop();
    if (pending_.empty()) {
        return;
    }
    bool askWrite = false;
    {
        // Only the lines move under the lock, whatever the backlog: the event loop never
        // waits for more than that.
        const std::lock_guard lock(mutex_);
        if (handedOver_.empty()) {
            handedOver_ = std::exchange(pending_, {});
        } else {
            handedOver_.insert(handedOver_.end(), std::make_move_iterator(pending_.begin()),
                               std::make_move_iterator(pending_.end()));
            pending_.clear();
        }
        askWrite = !std::exchange(writeAsked_, true);
    }
    if (askWrite) {
        writer_.Post([this] { WriteHandedOver(); });
    }
}

void HistoryRecorder::WriteHandedOver() {
    Q_ASSERT(writer_.IsCurrent());
    std::vector<KeptLine> lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(handedOver_);
        writeAsked_ = false;
        if (failed_) {
            return;
        }
    }
    // Whatever was handed over while the last transaction was written goes in one.
    const std::optional<HistoryFailure> failure = store_->Append(lines);
    if (!failure) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        failed_ = true;
        handedOver_.clear();
    }
    QMetaObject::invokeMethod(this, [this, failure = *failure] { emit Failed(failure); });
}

}  // namespace lanchat
