/*
 * Runs history searches and removals on a thread of their own. Each public call posts a lambda to
 * worker_, which lives on thread_; the lambda opens the store lazily through Store, does the work,
 * and posts the outcome back to the reader's own thread as pageRead or removed. store_ is touched
 * only from thread_. After any failed operation store_ is dropped, so the next request opens the
 * file again.
 */
#include "ui/history/HistoryReader.h"

#include "history/HistoryStore.h"

namespace lanchat {

HistoryReader::HistoryReader(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)), worker_(new QObject) {
    worker_->moveToThread(&thread_);
    // worker_ has no parent, so this deleteLater is what frees it once thread_'s loop has
    // finished.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

HistoryReader::~HistoryReader() {
    // quit asks thread_'s loop to stop; wait then blocks until the lambda being run returns and
    // the thread has ended, before the members it uses are destroyed.
    thread_.quit();
    thread_.wait();
}

HistoryStore* HistoryReader::Store(QString* failure) {
    if (store_ == nullptr) {
        HistoryFailure why;
        store_ = HistoryStore::Open(path_, &why);
        if (store_ == nullptr) {
            *failure = why.reason;
        }
    }
    return store_.get();
}

quint64 HistoryReader::Read(const HistoryQuery& query) {
    // Pre-increment, so the first request is 1 and 0 is never returned; the result model uses 0 to
    // mean that no page is awaited.
    const quint64 request = ++lastRequest_;
    QMetaObject::invokeMethod(worker_, [this, query, request] {
        QString failure;
        std::vector<HistoryLine> lines;
        if (HistoryStore* store = Store(&failure)) {
            if (const std::optional<HistoryFailure> failed = store->Search(query, &lines)) {
                failure = failed->reason;
                store_.reset();  // a failed store does nothing more: open it afresh next time
            }
        }
        // Posted to this object rather than emitted here, so pageRead is emitted on the reader's
        // own thread, not on thread_; lines is moved into the reply.
        QMetaObject::invokeMethod(this, [this, request, lines = std::move(lines), failure] {
            emit pageRead(request, lines, failure);
        });
    });
    return request;
}

void HistoryReader::Clear() {
    Remove([](HistoryStore& store) { return store.Clear(); });
}

void HistoryReader::DropOlderThan(int days, const QDateTime& now) {
    Remove([days, now](HistoryStore& store) { return store.DropOlderThan(days, now); });
}

void HistoryReader::Remove(std::function<std::optional<HistoryFailure>(HistoryStore&)> removal) {
    QMetaObject::invokeMethod(worker_, [this, removal = std::move(removal)] {
        QString failure;
        if (HistoryStore* store = Store(&failure)) {
            if (const std::optional<HistoryFailure> failed = removal(*store)) {
                failure = failed->reason;
                store_.reset();
            }
        }
        QMetaObject::invokeMethod(this, [this, failure] { emit removed(failure); });
    });
}

}  // namespace lanchat
