/*
 * Keeps the book of transfers in memory and turns each offer, notice and local step into a state
 * change. Every transfer sits in transfers_ under an id handed out in rising order. While it is
 * Offered or Running, its token also maps to it in liveByToken_. End takes it out of that map and
 * appends it to finished_, whose earliest entries Prune later erases. TakeOffer passes Admit's
 * per-sender rate window and incoming cap before Add stores the transfer, and TakeNotice finds a
 * live transfer only when both token and peer match. Nothing here takes a lock.
 */
#include "transfer/TransferBook.h"

namespace lanchat::transfer {

namespace {

constexpr qint64 kOfferWindowMs = 60 * 1000;  // kOffersPerMinute counts offers within it

}  // namespace

void TransferBook::Listed(const QByteArray& peer) {
    listed_.insert(peer);
}

// Forgets the peer in all three per-peer records; the result says only whether it was in
// receivers_.
bool TransferBook::Left(const QByteArray& peer) {
    listed_.remove(peer);
    recentOffers_.remove(peer);
    return receivers_.remove(peer);
}

// True only the first time: a second hello from a peer already noted is not news.
bool TransferBook::CanReceive(const QByteArray& peer) {
    if (receivers_.contains(peer)) {
        return false;
    }
    receivers_.insert(peer);
    return true;
}

// Times that have left the window are dropped from the front first; the deque stays in rising
// order because each new time is appended. With times [0, 30000] and nowMs 60000, the 0 goes
// (60000 - 0 >= 60000) and one time remains. Ten times left in the window means TooFrequent.
TransferBook::Intake TransferBook::Admit(const QByteArray& peer, qint64 nowMs) {
    // operator[] makes an empty entry for a new sender; Left removes it.
    std::deque<qint64>& times = recentOffers_[peer];
    while (!times.empty() && nowMs - times.front() >= kOfferWindowMs) {
        times.pop_front();
    }
    if (std::ssize(times) >= kOffersPerMinute) {
        return Intake::TooFrequent;
    }
    // The time is recorded before the incoming count is taken, so an offer refused as
    // TooManyIncoming still counts toward the sender's rate.
    times.push_back(nowMs);
    // Walks every live id and counts only the incoming ones: outgoing transfers do not count
    // toward kOpenIncomingLimit.
    const auto incoming = std::count_if(
        liveByToken_.cbegin(), liveByToken_.cend(),
        [this](quint64 id) { return transfers_.at(id).direction == Direction::Incoming; });
    return incoming < kOpenIncomingLimit ? Intake::Added : Intake::TooManyIncoming;
}

std::pair<TransferBook::Intake, quint64> TransferBook::TakeOffer(
    const OfferPayload& offer, const QByteArray& peer, qint64 nowMs,
    std::optional<IdentityKey> peerKey) {
    // The same offer sent again is refused before Admit, so a repeat does not use up the sender's
    // rate.
    if (liveByToken_.contains(offer.token)) {
        return {Intake::AlreadyLive, 0};
    }
    if (const Intake intake = Admit(peer, nowMs); intake != Intake::Added) {
        return {intake, 0};
    }
    Transfer transfer;
    transfer.direction = Direction::Incoming;
    transfer.peer = peer;
    transfer.token = offer.token;
    transfer.firstName = offer.firstName;
    transfer.fileCount = offer.fileCount;
    transfer.totalSize = offer.totalSize;
    transfer.port = offer.port;
    transfer.peerKey = peerKey;
    return {Intake::Added, Add(std::move(transfer), nowMs)};
}

quint64 TransferBook::AddOutgoing(const QByteArray& peer, const QByteArray& token,
                                  const QString& firstName, qint64 nowMs,
                                  std::optional<IdentityKey> peerKey) {
    Transfer transfer;
    transfer.direction = Direction::Outgoing;
    transfer.peer = peer;
    transfer.token = token;
    transfer.firstName = firstName;
    transfer.listing = true;
    transfer.peerKey = peerKey;
    return Add(std::move(transfer), nowMs);
}

// Ids start at 1 and only rise, so transfers_, ordered by id, holds transfers in the order they
// were added, and the 0 that TakeOffer returns on refusal is never an id.
quint64 TransferBook::Add(Transfer transfer, qint64 nowMs) {
    transfer.id = nextId_++;
    transfer.lastActiveMs = nowMs;
    const quint64 id = transfer.id;
    liveByToken_.insert(transfer.token, id);
    transfers_.emplace(id, std::move(transfer));
    return id;
}

std::optional<quint64> TransferBook::ListedFiles(const QByteArray& token, quint32 fileCount,
                                                 quint64 totalSize, const QString& firstName) {
    // Finds nothing once the offer has ended, or when the token belongs to an incoming transfer,
    // and then changes nothing.
    const std::optional<quint64> id = LiveOutgoing(token);
    if (id) {
        Transfer& transfer = transfers_.at(*id);
        transfer.listing = false;
        transfer.fileCount = fileCount;
        transfer.totalSize = totalSize;
        transfer.firstName = firstName;
    }
    return id;
}

std::pair<TransferBook::Step, quint64> TransferBook::TakeNotice(const Notice& notice,
                                                                const QByteArray& peer,
                                                                qint64 nowMs) {
    // A notice naming a live token but coming from another peer is treated as unknown.
    Transfer* transfer = LiveWith(notice.token, peer);
    if (transfer == nullptr) {
        return {Step::Nothing, 0};
    }
    const quint64 id = transfer->id;
    // Any notice from the right peer counts as activity, even one that then does nothing.
    transfer->lastActiveMs = nowMs;
    const auto ended = [&](TransferState state, std::optional<Failure> failure = std::nullopt) {
        End(id, state, std::move(failure));
        return std::pair{Step::Ended, id};
    };
    if (transfer->direction == Direction::Incoming) {
        // The sender only ever cancels.
        return notice.what == NoticeWhat::Cancelled ? ended(TransferState::Cancelled)
                                                    : std::pair{Step::Nothing, id};
    }
    switch (notice.what) {
        case NoticeWhat::Accepted:
            // A second Accepted finds the transfer Running already, and TakenUp's false turns it
            // into Nothing.
            return {TakenUp(id, nowMs) ? Step::Accepted : Step::Nothing, id};
        case NoticeWhat::Declined:
            return ended(TransferState::Declined);
        case NoticeWhat::Cancelled:
            return ended(TransferState::Cancelled);
        case NoticeWhat::Done:
            return ended(TransferState::Done);
        case NoticeWhat::Failed:
            return ended(TransferState::Failed, Failure{FailureReason::ReceiverFailed, {}});
    }
    return {Step::Nothing, id};
}

bool TransferBook::TakenUp(quint64 id, qint64 nowMs) {
    Transfer* transfer = Mutable(id);
    if (transfer == nullptr || transfer->direction != Direction::Outgoing ||
        transfer->state != TransferState::Offered) {
        return false;
    }
    transfer->state = TransferState::Running;
    transfer->lastActiveMs = nowMs;
    return true;
}

bool TransferBook::IsWaitingForAnswer(quint64 id) const {
    const Transfer* transfer = Find(id);
    return transfer != nullptr && transfer->direction == Direction::Incoming &&
           transfer->state == TransferState::Offered;
}

void TransferBook::Accept(quint64 id, const QString& folder, qint64 nowMs) {
    Q_ASSERT(IsWaitingForAnswer(id));
    Transfer& transfer = transfers_.at(id);
    transfer.folder = folder;
    transfer.state = TransferState::Running;
    transfer.lastActiveMs = nowMs;
}

// bytesDone is stored as given, not added to, and is not checked against totalSize.
bool TransferBook::Progress(quint64 id, quint64 bytesDone, qint64 nowMs) {
    Transfer* transfer = Mutable(id);
    if (transfer == nullptr || !IsLive(transfer->state)) {
        return false;
    }
    transfer->bytesDone = bytesDone;
    transfer->lastActiveMs = nowMs;
    return true;
}

bool TransferBook::End(quint64 id, TransferState state, std::optional<Failure> failure) {
    Q_ASSERT(!IsLive(state));
    Transfer* transfer = Mutable(id);
    // Ending twice returns false the second time, so a transfer is pushed onto finished_ at most
    // once.
    if (transfer == nullptr || !IsLive(transfer->state)) {
        return false;
    }
    transfer->state = state;
    transfer->failure = std::move(failure);
    transfer->listing = false;
    // A Done transfer shows its whole size even when the last progress report fell short.
    if (state == TransferState::Done) {
        transfer->bytesDone = transfer->totalSize;
    }
    liveByToken_.remove(transfer->token);
    finished_.push_back(id);
    return true;
}

std::vector<quint64> TransferBook::Prune() {
    std::vector<quint64> dropped;
    // Erases in the order transfers ended until kFinishedKept remain: with 103 finished, the first
    // three to end are erased and returned.
    while (finished_.size() > kFinishedKept) {
        dropped.push_back(finished_.front());
        transfers_.erase(finished_.front());
        finished_.pop_front();
    }
    return dropped;
}

std::optional<quint64> TransferBook::LiveOutgoing(const QByteArray& token) const {
    const auto found = liveByToken_.constFind(token);
    if (found == liveByToken_.cend() || transfers_.at(*found).direction != Direction::Outgoing) {
        return std::nullopt;
    }
    return *found;
}

Transfer* TransferBook::LiveWith(const QByteArray& token, const QByteArray& peer) {
    const auto found = liveByToken_.constFind(token);
    if (found == liveByToken_.cend()) {
        return nullptr;
    }
    Transfer& transfer = transfers_.at(*found);
    return transfer.peer == peer ? &transfer : nullptr;
}

std::vector<quint64> TransferBook::Live() const {
    // Ids come out of the QHash in no set order; sorting puts them oldest first.
    std::vector<quint64> live(liveByToken_.cbegin(), liveByToken_.cend());
    std::sort(live.begin(), live.end());
    return live;
}

std::vector<quint64> TransferBook::Idle(qint64 nowMs) const {
    std::vector<quint64> idle;
    for (const quint64 id : Live()) {
        // Strictly longer: a transfer last active at 0 ms is idle at 3600001 ms but not at
        // 3600000.
        if (nowMs - transfers_.at(id).lastActiveMs > kIdleLimitMs) {
            idle.push_back(id);
        }
    }
    return idle;
}

Transfer* TransferBook::Mutable(quint64 id) {
    const auto found = transfers_.find(id);
    return found == transfers_.end() ? nullptr : &found->second;
}

const Transfer* TransferBook::Find(quint64 id) const {
    const auto found = transfers_.find(id);
    return found == transfers_.end() ? nullptr : &found->second;
}

std::vector<const Transfer*> TransferBook::All() const {
    std::vector<const Transfer*> all;
    all.reserve(transfers_.size());
    for (const auto& [id, transfer] : transfers_) {
        all.push_back(&transfer);
    }
    return all;
}

}  // namespace lanchat::transfer
