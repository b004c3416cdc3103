#pragma once

// For measuring only: how late the user-interface thread's event loop runs a timer that asks
// to run every 10 ms. Once a second it rewrites its file with the largest lateness seen, how
// many times lateness passed 100 and 200 ms, and when the latest of those happened.

#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

namespace lanchat {

class LatencyProbe {
  public:
    static constexpr int kIntervalMs = 10;

    // A probe writing to the file that LANCHAT_LATENCY_LOG names; none when it names none.
    static std::unique_ptr<LatencyProbe> FromEnvironment();

    explicit LatencyProbe(QString path);
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;

  private:
    struct Stall {
        qint64 atMs;  // on the system's monotonic clock, as other processes read it
        qint64 lateMs;
    };

    void Tick();
    void Write() const;

    QString path_;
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
