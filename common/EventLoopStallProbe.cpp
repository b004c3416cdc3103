/*
 * Measures how late the owning thread's event loop runs a precise 10 ms timer and, when given a
 * path, keeps a small text report of it up to date. Each Tick compares the time since the previous
 * tick with the interval, keeps the largest lateness and counts the stalls past 100 and 200 ms,
 * remembering the latest few. About once a second Tick calls Write, which replaces the whole
 * report file.
 */
#include "common/EventLoopStallProbe.h"

#include <QSaveFile>
#include <chrono>

namespace lanchat {

namespace {

constexpr int kWriteIntervalMs = 1000;
constexpr qint64 kStallMs = 100;
constexpr qint64 kLongStallMs = 200;
constexpr size_t kRecentStallsKept = 20;

// Milliseconds of CLOCK_MONOTONIC, the clock a measuring script's time.monotonic() reads.
qint64 MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// An unset or empty variable gives no probe at all, so nothing is timed.
std::unique_ptr<EventLoopStallProbe> EventLoopStallProbe::FromEnvironment() {
    const QString path = qEnvironmentVariable("LANCHAT_LATENCY_LOG");
    return path.isEmpty() ? nullptr : std::make_unique<EventLoopStallProbe>(path);
}

EventLoopStallProbe::EventLoopStallProbe(QString reportPath)
    : reportPath_(std::move(reportPath)), lastWriteMs_(MonotonicMs()) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
}

void EventLoopStallProbe::Tick() {
    const qint64 now = MonotonicMs();
    // Lateness is the gap beyond the interval: ticks at 1000 and 1135 ms give 1135 - 1000 - 10 =
    // 125 ms, counted over 100 but not over 200. The first tick has no predecessor and counts as
    // 0.
    const qint64 late = lastTickMs_ ? now - *lastTickMs_ - kIntervalMs : 0;
    lastTickMs_ = now;
    largestMs_ = qMax(largestMs_, late);
    if (late > kStallMs) {
        ++over100Ms_;
        over200Ms_ += late > kLongStallMs ? 1 : 0;
        // now - late is when the tick was due; in the example above that is 1010.
        recentStalls_.push_back({now - late, late});
        // Only the 20 latest stalls are kept; the oldest goes first.
        if (recentStalls_.size() > kRecentStallsKept) {
            recentStalls_.pop_front();
        }
    }
    // The first write waits a full second from construction, since lastWriteMs_ starts there.
    if (!reportPath_.isEmpty() && now - lastWriteMs_ >= kWriteIntervalMs) {
        lastWriteMs_ = now;
        Write();
    }
}

void EventLoopStallProbe::Write() const {
    QByteArray text = "largest_ms " + QByteArray::number(largestMs_) + "\nover_100ms " +
                      QByteArray::number(over100Ms_) + "\nover_200ms " +
                      QByteArray::number(over200Ms_) + '\n';
    for (const Stall& stall : recentStalls_) {
        text += "stall_at_ms " + QByteArray::number(stall.atMs) + ' ' +
                QByteArray::number(stall.lateMs) + '\n';
    }
    // Replaced whole, so a reader never sees half a file.
    QSaveFile file(reportPath_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
        file.commit();
    }
}

}  // namespace lanchat
