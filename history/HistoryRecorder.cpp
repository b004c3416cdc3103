#include "history/HistoryRecorder.h"

#include "chat/ChatRoom.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// The lines these stand for: one each, or as many as a line tells were not kept.
qint64 LinesToldOf(std::span<const KeptLine> lines) {
    qint64 count = 0;
    for (const KeptLine& line : lines) {
        count += std::max<qint64>(line.notKept.lines, 1);
    }
    return count;
}

}  // namespace

// The work posted to writer_ captures this recorder, which lives on the owner's thread. That
// is safe: on the writer it touches only what is guarded by mutex_ and what only the writer
// uses, and closing stops the writer before any member goes. What the writer says comes back
// through invokeMethod on this recorder, so it is emitted on the recorder's own thread.

HistoryRecorder::HistoryRecorder(std::unique_ptr<HistoryStore> store, const Clock& clock,
                                 KeepLimits limits, QObject* parent)
    : QObject(parent),
      clock_(clock),
      limits_(limits),
      quota_(limits.quota),
      store_(std::move(store)),
      writer_(u"history writer"_s) {
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(kBatchIntervalMs);
    connect(&batchTimer_, &QTimer::timeout, this, &HistoryRecorder::HandOver);
    tellTimer_.setInterval(limits.quota.quietAfter);
    connect(&tellTimer_, &QTimer::timeout, this, &HistoryRecorder::TellQuietRuns);
    // Lines kept before, by this program or another, may still wait for the index.
    {
        const std::lock_guard lock(mutex_);
        turnAsked_ = true;
    }
    writer_.Post([this] { WriteTurn(); });
}

HistoryRecorder::~HistoryRecorder() {
    Close();
}

QDateTime HistoryRecorder::Now() const {
    const QDateTime now = clock_.Now();
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

KeptLine HistoryRecorder::TellsNotKept(NotKept notKept, const ShownLine& who) const {
    ShownLine line = who;
    line.inPublic = true;
    line.faceIndex = ChatRoom::kNoticeFace;
    return {Now(), line, localAddress_, notKept};
}

void HistoryRecorder::Keep(std::span<const ShownLine> lines) {
    Q_ASSERT(OnThreadOf(*this));
    if (closed_ || !IsOn()) {
        return;
    }
    const QDateTime now = Now();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (const ShownLine& line : lines) {
        // The user's own lines are always kept.
        if ((!line.sender.isEmpty() && line.sender == localAddress_) || quota_.Admit(line, nowMs)) {
            pending_.push_back({now, line, localAddress_});
        }
    }
    if (quota_.Counting() && !tellTimer_.isActive()) {
        tellTimer_.start();
        if (!std::exchange(saidTooFast_, true)) {
            emit LinesNotKept(Shortfall::SentTooFast);
        }
    }
    if (!pending_.empty() && !batchTimer_.isActive()) {
        batchTimer_.start();
    }
}

void HistoryRecorder::TellQuietRuns() {
    Tell(quota_.TakeQuiet(Now().toMSecsSinceEpoch()));
    if (!quota_.Counting()) {
        tellTimer_.stop();
    }
}

void HistoryRecorder::Tell(std::vector<KeepQuota::Untold> runs) {
    for (const KeepQuota::Untold& run : runs) {
        pending_.push_back(TellsNotKept(run.notKept, run.who));
    }
    if (!pending_.empty() && !batchTimer_.isActive()) {
        batchTimer_.start();
    }
}

void HistoryRecorder::Flush() {
    Q_ASSERT(OnThreadOf(*this));
    HandOver();
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (backlog_ == 0 || failed_) {
                return;
            }
        }
        // Runs after the turn asked for; a turn that leaves lines asks for the next first.
        writer_.Call([] {});
    }
}

qint64 HistoryRecorder::Close() {
    Q_ASSERT(OnThreadOf(*this));
    if (closed_) {
        return notKeptAtClose_;
    }
    tellTimer_.stop();
    Tell(quota_.TakeAll());
    HandOver();
    closed_ = true;
    batchTimer_.stop();
    if (writer_.Started()) {
        {
            const std::lock_guard lock(mutex_);
            closing_ = Steady::now() + kClosingTime;
        }
        writer_.Post([this, tells = TellsNotKept({notKeptBehind_})] { WriteAtClose(tells); });
    }
    writer_.Stop();
    return notKeptAtClose_;
}

bool HistoryRecorder::IsOn() const {
    const std::lock_guard lock(mutex_);
    return !failed_;
}

void HistoryRecorder::HandOver() {
    Q_ASSERT(OnThreadOf(*this));
    batchTimer_.stop();
    if (closed_ || (pending_.empty() && notKeptBehind_ == 0)) {
        return;
    }
    qint64 dropped = 0;
    bool askTurn = false;
    {
        // Only the lines move under the lock, whatever the backlog: the event loop never
        // waits for more than that.
        const std::lock_guard lock(mutex_);
        if (failed_) {
            pending_.clear();
            return;
        }
        qsizetype room = limits_.backlog - backlog_;
        if (notKeptBehind_ > 0 && room > 0) {
            // In the place of the lines it tells of, before those that came after them.
            handedOver_.push_back(TellsNotKept({notKeptBehind_}));
            notKeptBehind_ = 0;
            --room;
            ++backlog_;
        }
        const qsizetype taken = std::min<qsizetype>(room, std::ssize(pending_));
        handedOver_.insert(handedOver_.end(), std::make_move_iterator(pending_.begin()),
                           std::make_move_iterator(pending_.begin() + taken));
        backlog_ += taken;
        dropped = LinesToldOf(std::span(pending_).subspan(taken));
        askTurn = !handedOver_.empty() && !std::exchange(turnAsked_, true);
    }
    pending_.clear();
    if (dropped > 0) {
        notKeptBehind_ += dropped;
        if (!std::exchange(saidBehind_, true)) {
            emit LinesNotKept(Shortfall::WriterBehind);
        }
    }
    if (notKeptBehind_ > 0) {
        batchTimer_.start();  // to tell of them once there is room
    }
    if (askTurn) {
        writer_.Post([this] { WriteTurn(); });
    }
}

std::optional<HistoryStore::Deadline> HistoryRecorder::TakeHandedOver() {
    Q_ASSERT(writer_.IsCurrent());
    const std::lock_guard lock(mutex_);
    turnAsked_ = false;
    if (failed_) {
        return std::nullopt;
    }
    waiting_.insert(waiting_.end(), std::make_move_iterator(handedOver_.begin()),
                    std::make_move_iterator(handedOver_.end()));
    handedOver_.clear();
    const HistoryStore::Deadline deadline = Steady::now() + kTransactionTime;
    return closing_ ? std::min(deadline, *closing_) : deadline;
}

bool HistoryRecorder::WriteWaiting(HistoryStore::Deadline deadline) {
    Q_ASSERT(writer_.IsCurrent());
    if (waiting_.empty()) {
        return true;
    }
    qsizetype written = 0;
    const std::optional<HistoryFailure> failure = store_->AppendUntil(waiting_, deadline, &written);
    waiting_.erase(waiting_.begin(), waiting_.begin() + written);
    indexComplete_ = indexComplete_ && written == 0;
    {
        const std::lock_guard lock(mutex_);
        backlog_ -= written;
    }
    if (failure) {
        Fail(*failure);
    }
    return !failure;
}

void HistoryRecorder::Fail(const HistoryFailure& failure) {
    {
        const std::lock_guard lock(mutex_);
        failed_ = true;
        handedOver_.clear();
        backlog_ = 0;
    }
    QMetaObject::invokeMethod(this, [this, failure] { emit Failed(failure); });
}

void HistoryRecorder::WriteTurn() {
    const std::optional<HistoryStore::Deadline> deadline = TakeHandedOver();
    if (!deadline) {
        return;
    }
    if (!WriteWaiting(*deadline) || !KeepToSize()) {
        waiting_.clear();
        return;
    }
    // The lines first; the index with the time left when none wait.
    if (waiting_.empty() && !indexComplete_) {
        const std::optional<HistoryFailure> failure =
            store_->IndexUntil(*deadline, &indexComplete_);
        if (failure) {
            Fail(*failure);
            return;
        }
    }
    bool askTurn = false;
    {
        const std::lock_guard lock(mutex_);
        askTurn =
            (!waiting_.empty() || !indexComplete_) && !closing_ && !std::exchange(turnAsked_, true);
    }
    if (askTurn) {
        writer_.Post([this] { WriteTurn(); });
    }
}

bool HistoryRecorder::KeepToSize() {
    Q_ASSERT(writer_.IsCurrent());
    // Looking is cheap; a trim is not (a tenth of a 160 MB file took 3.5 s, the index being
    // merged anew), and it takes a tenth of the bound at once, so it comes seldom.
    constexpr std::chrono::seconds kSizeCheckInterval{10};
    const Steady::time_point now = Steady::now();
    if (limits_.storeBytes <= 0 || now < nextSizeCheck_) {
        return true;
    }
    nextSizeCheck_ = now + kSizeCheckInterval;
    if (const std::optional<HistoryFailure> failure = store_->TrimTo(limits_.storeBytes)) {
        Fail(*failure);
        return false;
    }
    return true;
}

void HistoryRecorder::WriteAtClose(KeptLine tellsNotKept) {
    if (TakeHandedOver()) {
        HistoryStore::Deadline closing;
        {
            const std::lock_guard lock(mutex_);
            closing = *closing_;
        }
        const bool on = WriteWaiting(closing);
        tellsNotKept.notKept.lines += LinesToldOf(waiting_);
        waiting_.clear();
        if (on && tellsNotKept.notKept.lines > 0) {
            // Not when another program holds the file: the time is up.
            qsizetype written = 0;
            store_->AppendUntil({&tellsNotKept, 1}, closing, &written);
        }
        notKeptAtClose_ = tellsNotKept.notKept.lines;
    }
    store_.reset();  // closed on the thread that used it
}

}  // namespace lanchat
