#pragma once

// Keeps every line the room shows in the history store. The room hands lines over and goes
// on: they wait in memory and go to the store as one transaction per 100 ms, written on a
// thread of the recorder's own, so that neither a large batch nor another program holding
// the file holds up the event loop.

#include <QObject>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chat/Clock.h"
#include "chat/ShownLineLog.h"
#include "history/HistoryStore.h"

namespace lanchat {

class HistoryRecorder final : public QObject, public ShownLineLog {
    Q_OBJECT

  public:
    static constexpr int kBatchIntervalMs = 100;

    // Takes the store over; each line is stamped with the clock's time when it is kept.
    HistoryRecorder(std::unique_ptr<HistoryStore> store, const Clock& clock,
                    QObject* parent = nullptr);
    // Writes what is pending.
    ~HistoryRecorder() override;

    void Keep(std::span<const ShownLine> lines) override;

    // The local user's address, kept with each line from now on: the panes call it 我.
    void SetLocalAddress(const QByteArray& address) { localAddress_ = address; }

    // Writes what is pending now and returns when it is written (or failed).
    void Flush();

    // False once a write failed: nothing more is kept.
    bool IsOn() const;

  signals:
    // A write failed; emitted once, on the recorder's thread.
    void Failed(const HistoryFailure& failure);

  private:
    void HandOver();
    // The writer thread: waits for batches and writes them; ends when stopping and idle.
    void WriteLoop();
    // Writes the batches as one transaction.
    std::optional<HistoryFailure> Write(std::vector<std::vector<KeptLine>> batches);

    const Clock& clock_;
    std::unique_ptr<HistoryStore> store_;
    QTimer batchTimer_;
    QByteArray localAddress_;
    std::vector<KeptLine> pending_;  // the event loop's side

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<KeptLine>> handedOver_;  // batches waiting for the writer
    bool writing_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread writer_;
};

}  // namespace lanchat
