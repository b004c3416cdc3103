#pragma once

// Reads the history on a thread of its own, through a connection of its own, so that a
// search of a large store never holds up the window: the window asks for one page at a time
// and gets it back on its own thread. Deletions go the same way. The connection is closed
// whenever no request waits, so that its page cache is not kept while the window is unused.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/WorkerThread.h"
#include "history/HistoryLine.h"
#include "history/HistoryQuery.h"

namespace lanchat {

class HistoryStore;
struct HistoryFailure;

class HistoryReader final : public QObject {
    Q_OBJECT

  public:
    // The file is opened for each run of requests.
    explicit HistoryReader(QString path, QObject* parent = nullptr);
    // Waits for the request being served.
    ~HistoryReader() override;

    // Asks for one page; pageRead follows with the number returned.
    quint64 Read(const HistoryQuery& query);
    // Deletes every line; deleted follows.
    void DeleteAll();
    // Deletes the lines kept more than days days before now; deleted follows.
    void DeleteOlderThan(int days, const QDateTime& now);

  signals:
    // The lines found, or why none could be read (then failure is not empty).
    void pageRead(quint64 request, const std::vector<HistoryLine>& lines, const QString& failure);
    void deleted(const QString& failure);

  private:
    // Runs the deletion on the reader's thread, then says how it went.
    void Delete(std::function<std::optional<HistoryFailure>(HistoryStore&)> deletion);
    // Runs the work on the reader's thread, then closes the store when no other request
    // waits.
    void Post(std::function<void()> work);
    // On the reader's thread: the store, opened when needed; null and why when it cannot be.
    HistoryStore* Store(QString* failure);
    // On the reader's thread: a failed store does nothing more, so it is opened afresh next
    // time.
    void Forget(const HistoryFailure& failure, QString* reason);

    const QString path_;
    std::unique_ptr<HistoryStore> store_;  // used on worker_ only
    quint64 lastRequest_ = 0;              // the owner's thread only
    std::atomic<int> waiting_ = 0;         // requests posted and not yet served
    WorkerThread worker_;
};

}  // namespace lanchat
