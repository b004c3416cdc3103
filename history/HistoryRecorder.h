#pragma once

// Keeps every line the room shows in the history store. The room hands lines over and goes
// on: they wait in memory and go to the store in one transaction per 100 ms, or per quarter
// of a second of writing when lines come faster than that, written on a thread of the
// recorder's own, so that neither a large batch nor another program holding the file holds
// up the event loop. The writer adds the lines to the search index when none wait. What
// waits for the writer is bounded, and so is what others' lines may take (KeepQuota) and the
// file's size, the oldest lines going first; lines beyond a bound are counted, and one line
// of the history says how many were not kept. Closing writes what it can within a bound of
// time and says the rest in the same way.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "chat/Clock.h"
#include "chat/ShownLineLog.h"
#include "common/WorkerThread.h"
#include "history/HistoryStore.h"
#include "history/KeepQuota.h"

namespace lanchat {

// How much the recorder keeps in memory and on disk at the most.
struct KeepLimits {
    // Lines waiting for the writer: a few seconds of the fastest room.
    qsizetype backlog = 20'000;
    // What the file may hold; beyond it the oldest lines go. 0: no bound.
    qint64 storeBytes = qint64{1024} << 20;
    // What others' lines may take.
    QuotaLimits quota = {};
};

class HistoryRecorder final : public QObject, public ShownLineLog {
    Q_OBJECT

  public:
    static constexpr int kBatchIntervalMs = 100;
    // A transaction ends after this much writing, so that closing need not wait long for it.
    static constexpr std::chrono::milliseconds kTransactionTime{250};
    // Closing writes what waits for this long at the most, then tells of the rest. With a
    // transaction under way and the last commit, it stays below two seconds.
    static constexpr std::chrono::milliseconds kClosingTime{1250};

    // Why lines were not kept; each is said once.
    enum class Shortfall {
        WriterBehind,  // the disk could not keep up
        SentTooFast,   // others sent faster than the history keeps
    };

    // Takes the store over; each line is stamped with the clock's time when it is kept.
    HistoryRecorder(std::unique_ptr<HistoryStore> store, const Clock& clock, KeepLimits limits = {},
                    QObject* parent = nullptr);
    // Closes, unless closed before.
    ~HistoryRecorder() override;

    void Keep(std::span<const ShownLine> lines) override;

    // The local user's address, kept with each line from now on: the panes call it 我.
    void SetLocalAddress(const QByteArray& address) { localAddress_ = address; }

    // Writes what is pending now and returns when it is written (or failed).
    void Flush();

    // Writes what is pending within kClosingTime, and a line telling of what could not be
    // written in time; then keeps nothing more. The number of lines not kept for want of time.
    qint64 Close();

    // False once a write failed: nothing more is kept.
    bool IsOn() const;

  signals:
    // A write failed; emitted once, on the thread the recorder lives on.
    void Failed(const HistoryFailure& failure);
    // Lines are being counted instead of kept; emitted once for each reason, on the thread
    // the recorder lives on.
    void LinesNotKept(HistoryRecorder::Shortfall why);

  private:
    using Steady = std::chrono::steady_clock;

    // The clock's time with its present offset from UTC, which the store reads without
    // looking the local time zone up again for every line.
    QDateTime Now() const;
    // A line of the history, stamped now, that tells of lines not kept from who (nobody: for
    // want of room or time).
    KeptLine TellsNotKept(NotKept notKept, const ShownLine& who = {}) const;
    // Keeps lines that tell of the runs the quota counted, once they have ended.
    void TellQuietRuns();
    void Tell(std::vector<KeepQuota::Untold> runs);
    // Passes the lines kept since the last batch to the writer, as many as the backlog
    // takes; the rest are counted.
    void HandOver();
    // On the writer: writes what was handed over, one transaction's time of it, and asks for
    // another turn while lines wait.
    void WriteTurn();
    // On the writer: writes what waits within the time left, and the line telling of what
    // did not fit.
    void WriteAtClose(KeptLine tellsNotKept);
    // On the writer: takes what was handed over behind what waits; the transaction's
    // deadline, or nothing when the recorder failed.
    std::optional<HistoryStore::Deadline> TakeHandedOver();
    // On the writer: writes what waits until the deadline, leaving the rest waiting; false
    // when the store failed.
    bool WriteWaiting(HistoryStore::Deadline deadline);
    // On the writer: deletes the oldest lines if the file has outgrown its bound, now and
    // then; false when the store failed.
    bool KeepToSize();
    // On the writer: keeping is off, and the recorder's thread hears why.
    void Fail(const HistoryFailure& failure);

    const Clock& clock_;
    const KeepLimits limits_;
    QTimer batchTimer_;
    QTimer tellTimer_;  // runs while the quota counts
    QByteArray localAddress_;
    KeepQuota quota_;
    // The owner's thread only.
    std::vector<KeptLine> pending_;
    qint64 notKeptBehind_ = 0;  // dropped for want of room, not yet told of in the history
    bool saidBehind_ = false;
    bool saidTooFast_ = false;
    bool closed_ = false;

    mutable std::mutex mutex_;
    std::vector<KeptLine> handedOver_;  // lines waiting for the writer to take them
    qsizetype backlog_ = 0;             // lines handed over and not yet written
    bool turnAsked_ = false;            // a WriteTurn is posted and has not begun
    bool failed_ = false;
    std::optional<HistoryStore::Deadline> closing_;

    // The writer's only.
    std::unique_ptr<HistoryStore> store_;
    std::vector<KeptLine> waiting_;  // taken from handedOver_, not yet written
    bool indexComplete_ = false;     // every line written is in the index
    qint64 notKeptAtClose_ = 0;      // read by the owner once the writer has stopped
    Steady::time_point nextSizeCheck_;
    WorkerThread writer_;
};

}  // namespace lanchat
