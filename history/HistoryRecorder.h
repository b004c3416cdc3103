#pragma once

// Keeps every line the room shows in the history store. The room hands lines over and goes
// on: they wait in memory and go to the store as one transaction per 100 ms, written on a
// thread of the recorder's own, so that neither a large batch nor another program holding
// the file holds up the event loop.

#include <QObject>
#include <QTimer>
#include <memory>
#include <mutex>
#include <vector>

#include "chat/Clock.h"
#include "chat/ShownLineLog.h"
#include "common/WorkerThread.h"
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
    // A write failed; emitted once, on the thread the recorder lives on.
    void Failed(const HistoryFailure& failure);

  private:
    // Passes the lines kept since the last batch to the writer.
    void HandOver();
    // On the writer: writes every line handed over as one transaction.
    void WriteHandedOver();

    const Clock& clock_;
    QTimer batchTimer_;
    QByteArray localAddress_;
    std::vector<KeptLine> pending_;  // the owner's thread only

    mutable std::mutex mutex_;
    std::vector<KeptLine> handedOver_;  // lines waiting for the writer
    bool writeAsked_ = false;           // a WriteHandedOver is posted and has not begun
    bool failed_ = false;

    std::unique_ptr<HistoryStore> store_;  // the writer's only
    WorkerThread writer_;
};

}  // namespace lanchat
