#pragma once

// For measuring only: how late the thread's event loop runs a timer that asks to run every
// 10 ms. It keeps the largest lateness, how many times lateness passed 100 and 200 ms, and
// when the latest of those happened; given a file, it rewrites it with them once a second.
// lanchat writes that file where LANCHAT_LATENCY_LOG says; lanchat-peer prints the largest.

#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

namespace lanchat {

class EventLoopStallProbe {
  public:
    static constexpr int kIntervalMs = 10;

    // A probe writing to the file that LANCHAT_LATENCY_LOG names; none when it names none.
    static std::unique_ptr<EventLoopStallProbe> FromEnvironment();

    // reportPath: the file to rewrite once a second; none when empty.
    explicit EventLoopStallProbe(QString reportPath = {});
    EventLoopStallProbe(const EventLoopStallProbe&) = delete;
    EventLoopStallProbe& operator=(const EventLoopStallProbe&) = delete;

    qint64 LargestMs() const { return largestMs_; }

  private:
    struct Stall {
        qint64 atMs;  // on the system's monotonic clock, as other processes read it
        qint64 lateMs;
    };

    void Tick();
    void Write() const;

    QString reportPath_;
    QTimer timer_;
    // None until the first tick: lateness is measured between ticks, from when the loop runs.
    std::optional<qint64> lastTickMs_;
    qint64 lastWriteMs_;
    qint64 largestMs_ = 0;
    int over100Ms_ = 0;
    int over200Ms_ = 0;
    std::deque<Stall> recentStalls_;
};

}  // namespace lanchat
