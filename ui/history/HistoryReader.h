#pragma once

// Reads the history on a thread of its own, through a connection of its own, so that a
// search of a large store never holds up the window: the window asks for one page at a time
// and gets it back on its own thread.

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/HistoryLine.h"
#include "history/HistoryQuery.h"

namespace lanchat {

class HistoryStore;
struct HistoryFailure;

class HistoryReader final : public QObject {
    Q_OBJECT

  public:
    // The file is opened at the first request, and again after a failure.
    explicit HistoryReader(QString path, QObject* parent = nullptr);
    // Waits for the request being served.
    ~HistoryReader() override;

    // Asks for one page; pageRead follows with the number returned.
    quint64 Read(const HistoryQuery& query);
    // Removes every line; removed follows.
    void Clear();
    // Removes the lines kept more than days days before now; removed follows.
    void DropOlderThan(int days, const QDateTime& now);

  signals:
    // The lines found, or why none could be read (then failure is not empty).
    void pageRead(quint64 request, const std::vector<HistoryLine>& lines, const QString& failure);
    void removed(const QString& failure);

  private:
    // Runs the removal on the reader's thread, then says how it went.
    void Remove(std::function<std::optional<HistoryFailure>(HistoryStore&)> removal);
    // On the reader's thread: the store, opened when needed; null and why when it cannot be.
    HistoryStore* Store(QString* failure);

    const QString path_;
    QThread thread_;
    QObject* worker_;                      // lives on thread_: what runs there is posted to it
    std::unique_ptr<HistoryStore> store_;  // used on thread_ only
    quint64 lastRequest_ = 0;
};

}  // namespace lanchat
