#include "history/HistoryReader.h"

#include "history/HistoryStore.h"

using namespace Qt::StringLiterals;

namespace lanchat {

// The work posted to worker_ below captures this reader, which lives on the owner's thread.
// That is safe: on the worker it touches only path_, which never changes, store_, which
// only the worker uses, and the atomic waiting_; and the destructor stops the worker before any
// member goes. Answers come back through invokeMethod on this reader, so they run on its own
// thread, and none can be posted once the worker has stopped.

HistoryReader::HistoryReader(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)), worker_(u"history reader"_s) {}

// The last request served has closed the store, on the thread that used it.
HistoryReader::~HistoryReader() {
    worker_.Stop();
}

void HistoryReader::Post(std::function<void()> work) {
    ++waiting_;
    worker_.Post([this, work = std::move(work)] {
        work();
        if (--waiting_ == 0) {
            store_.reset();
        }
    });
}

HistoryStore* HistoryReader::Store(QString* failure) {
    Q_ASSERT(worker_.IsCurrent());
    if (store_ == nullptr) {
        HistoryFailure why;
        store_ = HistoryStore::Open(path_, &why);
        if (store_ == nullptr) {
            *failure = why.reason;
        }
    }
    return store_.get();
}

void HistoryReader::Forget(const HistoryFailure& failure, QString* reason) {
    Q_ASSERT(worker_.IsCurrent());
    *reason = failure.reason;
    store_.reset();
}

quint64 HistoryReader::Read(const HistoryQuery& query) {
    Q_ASSERT(OnThreadOf(*this));
    const quint64 request = ++lastRequest_;
    Post([this, query, request] {
        QString failure;
        std::vector<HistoryLine> lines;
        if (HistoryStore* store = Store(&failure)) {
            if (const std::optional<HistoryFailure> failed = store->Search(query, &lines)) {
                Forget(*failed, &failure);
            }
        }
        QMetaObject::invokeMethod(this, [this, request, lines = std::move(lines), failure] {
            emit pageRead(request, lines, failure);
        });
    });
    return request;
}

void HistoryReader::DeleteAll() {
    Delete([](HistoryStore& store) { return store.DeleteAll(); });
}

void HistoryReader::DeleteOlderThan(int days, const QDateTime& now) {
    Delete([days, now](HistoryStore& store) { return store.DeleteOlderThan(days, now); });
}

void HistoryReader::Delete(std::function<std::optional<HistoryFailure>(HistoryStore&)> deletion) {
    Q_ASSERT(OnThreadOf(*this));
    Post([this, deletion = std::move(deletion)] {
        QString failure;
        if (HistoryStore* store = Store(&failure)) {
            if (const std::optional<HistoryFailure> failed = deletion(*store)) {
                Forget(*failed, &failure);
            }
        }
        QMetaObject::invokeMethod(this, [this, failure] { emit deleted(failure); });
    });
}

}  // namespace lanchat
