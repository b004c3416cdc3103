/*
 * Keeps each peer's sessions, keyed by static public key, and routes each received payload by its
 * kind. An initiation is read as the IK responder and leaves a half-open next session. A response
 * to one of this side's pending handshakes makes that handshake current at once. A transport
 * datagram finds its peer through owners_, the map from each index this side handed out to a peer
 * key. It is then opened by whichever of current, previous or next holds that index. Sessions and
 * pending handshakes leave through Drop, which also frees their index; a completed pending
 * handshake is the exception, as its index passes to the new session. Expiry is lazy: most entry
 * points first run ExpirePeer on the peer they touch.
 */
#include "seal/SessionTable.h"

#include <algorithm>

#include "seal/ByteSpans.h"

namespace lanchat::seal {

namespace {

// Binds every handshake to this protocol and its version.
constexpr QByteArrayView kPrologue{"lanchat sealed datagrams 1"};

}  // namespace

SessionTable::SessionTable(const crypto::KeyPair& local, std::function<quint32()> randomIndex,
                           std::function<std::optional<quint64>()> nextHandshakeCounter,
                           SessionLimits limits)
    : local_(local),
      randomIndex_(std::move(randomIndex)),
      nextHandshakeCounter_(std::move(nextHandshakeCounter)),
      limits_(limits),
      budget_(limits.handshakesOverall, limits.handshakesPerAddress, limits.addressLimit) {}

SessionTable::~SessionTable() = default;

std::optional<Outgoing> SessionTable::StartHandshake(const crypto::PublicKey& key,
                                                     const Address& address, qint64 nowMs) {
    // Refused before PeerOf, so no peer entry is made here for this program's own key.
    if (key == local_.publicKey) {
        return std::nullopt;
    }
    Peer& peer = PeerOf(key, nowMs);
    // Expiring first means a pending or next handshake past its lifetime no longer counts as under
    // way.
    ExpirePeer(peer, nowMs);
    if (HandshakeUnderWay(peer, nowMs)) {
        return std::nullopt;
    }
    // A counter is used up even if the handshake then fails; later ones are still higher, which is
    // all the responder checks.
    const std::optional<quint64> counter = nextHandshakeCounter_();
    if (!counter) {
        return std::nullopt;
    }
    auto pending = std::make_unique<Pending>();
    pending->localIndex = NewIndex();
    pending->ephemeral = crypto::GenerateKeyPair();
    pending->counter = *counter;
    pending->startedMs = nowMs;
    pending->address = address;
    QByteArray message;
    // Pending keeps the ephemeral key, counter and index, so ReadResponse can rebuild this same
    // initiator state.
    pending->handshake = Begin(key, *pending, &message);
    // Any status but ReadNext means the first message was not written, and nothing is stored.
    if (pending->handshake->Status() != crypto::HandshakeStatus::ReadNext) {
        return std::nullopt;
    }
    // An older pending handshake, past handshakeRetryMs, is replaced and its index freed before
    // the new index is registered.
    Drop(peer.pending);
    owners_[pending->localIndex] = key;
    peer.pending = std::move(pending);
    // Sent to the given address; peer.address changes only when a response or datagram from the
    // peer is proven.
    return Outgoing{kKindInitiation, EncodeInitiation({message}), address};
}

Received SessionTable::Receive(SealKind kind, QByteArrayView payload, const Address& from,
                               qint64 nowMs) {
    switch (kind) {
        case kKindInitiation:
            return ReadInitiation(payload, from, nowMs);
        case kKindResponse:
            return ReadResponse(payload, from, nowMs);
        case kKindTransport:
            return ReadTransport(payload, from, nowMs);
    }
    // A kind outside the three gives an empty Received, the same as a dropped datagram.
    return {};
}

std::optional<Sealed> SessionTable::Seal(const crypto::PublicKey& key, QByteArrayView plaintext,
                                         qint64 nowMs) {
    const auto found = peers_.find(key);
    if (found == peers_.end()) {
        return std::nullopt;
    }
    Peer& peer = found->second;
    ExpirePeer(peer, nowMs);
    if (!peer.current) {
        return std::nullopt;
    }
    const std::optional<QByteArray> sealed = peer.current->Seal(plaintext);
    if (!sealed) {
        return std::nullopt;
    }
    Sealed result{Outgoing{kKindTransport, *sealed, peer.address}, std::nullopt};
    // The datagram is sealed first and the rekey added beside it. StartHandshake refuses while a
    // handshake is under way, so many sends within handshakeRetryMs yield one initiation.
    if (RekeyDue(*peer.current, nowMs)) {
        result.rekey = StartHandshake(key, peer.address, nowMs);
    }
    return result;
}

bool SessionTable::HasCurrentSession(const crypto::PublicKey& key) const {
    const auto found = peers_.find(key);
    // No time is given here, so nothing is expired.
    return found != peers_.end() && found->second.current;
}

void SessionTable::Forget(const crypto::PublicKey& key) {
    const auto found = peers_.find(key);
    if (found == peers_.end()) {
        return;
    }
    Peer& peer = found->second;
    // Each Drop frees its index in owners_; erasing the peer alone would leave indices naming a
    // key that peers_.at could not find.
    Drop(peer.current);
    Drop(peer.previous);
    Drop(peer.next);
    Drop(peer.pending);
    peers_.erase(found);
}

void SessionTable::Expire(qint64 nowMs) {
    for (auto it = peers_.begin(); it != peers_.end();) {
        Peer& peer = it->second;
        ExpirePeer(peer, nowMs);
        // A peer with nothing left goes after a quiet spell, its handshake counter with it: an
        // old initiation replayed later can only make a session that never opens anything.
        const bool empty = !peer.current && !peer.previous && !peer.next && !peer.pending;
        // With the default rejectAfterMs of 4,200,000, an empty peer is kept 70 minutes after its
        // last activity.
        if (empty && nowMs - peer.lastActiveMs >= limits_.rejectAfterMs) {
            it = peers_.erase(it);
        } else {
            ++it;
        }
    }
}

SessionTable::Counts SessionTable::Count() const {
    Counts counts;
    counts.peers = static_cast<qsizetype>(peers_.size());
    // Half-open means a next session: begun by the peer, not yet proven by a datagram.
    counts.halfOpen = std::count_if(peers_.begin(), peers_.end(),
                                    [](const auto& entry) { return entry.second.next != nullptr; });
    counts.handshakesRead = handshakesRead_;
    counts.overBudget = overBudget_;
    return counts;
}

Received SessionTable::ReadInitiation(QByteArrayView payload, const Address& from, qint64 nowMs) {
    const std::optional<Initiation> initiation = DecodeInitiation(payload);
    // The decoding check comes before the budget, so malformed payloads spend no tokens; the
    // budget comes before ReadMessage and its Diffie-Hellman work.
    if (!initiation || !WithinBudget(from, nowMs)) {
        return {};
    }
    crypto::NoiseHandshake handshake =
        crypto::NoiseHandshake::IkResponder(local_, AsBytes(kPrologue));
    // Nothing is stored before this succeeds, so a failed initiation costs one token and leaves
    // nothing.
    const auto inner = handshake.ReadMessage(AsBytes(initiation->handshake));
    if (!inner) {
        return {};
    }
    const std::optional<InitiationPayload> sent = DecodeInitiationPayload(AsView(*inner));
    const crypto::PublicKey key = *handshake.RemoteStatic();
    if (!sent || key == local_.publicKey) {
        return {};
    }
    const auto known = peers_.find(key);
    if (known != peers_.end()) {
        Peer& peer = known->second;
        ExpirePeer(peer, nowMs);
        // When both sides begin at once, the handshake of the higher key goes on alone.
        const bool oursGoesOn = peer.pending &&
                                nowMs - peer.pending->startedMs < limits_.handshakeRetryMs &&
                                key < local_.publicKey;
        // A counter not above the highest taken is refused: with highestCounter 7, an initiation
        // carrying 7 is dropped and one carrying 8 is read. Under oursGoesOn, this side's key is
        // the higher one. The peer, seeing the reverse order, answers this side's initiation.
        if (sent->handshakeCounter <= peer.highestCounter || oursGoesOn) {
            return {};
        }
    } else if (sent->handshakeCounter == 0) {
        return {};
    }
    // Chosen before the response is written, because the response payload carries it.
    const quint32 index = NewIndex();
    const auto response = handshake.WriteMessage(AsBytes(EncodeResponsePayload(index)));
    if (!response) {
        return {};
    }
    std::optional<crypto::TransportCiphers> ciphers = handshake.Split();
    // Room is made only when this initiation adds a half-open session; replacing a peer's existing
    // next leaves the count unchanged.
    if (known == peers_.end() || !known->second.next) {
        MakeRoomForHalfOpen();
    }
    Peer& peer = PeerOf(key, nowMs);
    // Answering drops this side's own handshake with the peer, so only the peer's handshake can
    // finish.
    Drop(peer.pending);
    Drop(peer.next);
    // Raised only after the response was written, so an attempt that failed earlier does not block
    // the same counter later.
    peer.highestCounter = sent->handshakeCounter;
    peer.next =
        std::make_unique<Session>(index, sent->senderIndex, std::move(*ciphers), false, nowMs);
    owners_[index] = key;
    // The reply goes to from; peer.address waits for the first datagram that opens under this
    // session.
    peer.lastActiveMs = nowMs;
    const Response answer{sent->senderIndex, AsView(*response).toByteArray()};
    return {Outgoing{kKindResponse, EncodeResponse(answer), from}, std::nullopt, std::nullopt};
}

Received SessionTable::ReadResponse(QByteArrayView payload, const Address& from, qint64 nowMs) {
    const std::optional<Response> response = DecodeResponse(payload);
    // The clear receiverIndex finds the peer before any decryption; OwnerOf expires that peer
    // first, so an expired handshake's index finds nothing.
    const std::optional<crypto::PublicKey> owner =
        response ? OwnerOf(response->receiverIndex, nowMs) : std::nullopt;
    if (!owner) {
        return {};
    }
    const crypto::PublicKey key = *owner;
    Peer& peer = peers_.at(key);
    // The index must be this peer's pending one, not one of its session indices; the budget is
    // spent only after that match.
    if (!peer.pending || peer.pending->localIndex != response->receiverIndex ||
        !WithinBudget(from, nowMs)) {
        return {};
    }
    Pending& pending = *peer.pending;
    const auto inner = pending.handshake->ReadMessage(AsBytes(response->handshake));
    const std::optional<quint32> remoteIndex =
        inner ? DecodeResponsePayload(AsView(*inner)) : std::nullopt;
    if (!remoteIndex) {
        // A forged answer must not spoil the handshake for the real one.
        pending.handshake = Begin(key, pending, nullptr);
        return {};
    }
    std::optional<crypto::TransportCiphers> ciphers = pending.handshake->Split();
    auto session = std::make_unique<Session>(pending.localIndex, *remoteIndex, std::move(*ciphers),
                                             true, nowMs);
    // The index goes on with the session.
    peer.pending.reset();
    // The initiator promotes at once, and the old current opens late datagrams as previous for
    // previousGraceMs.
    Promote(peer, std::move(session), nowMs);
    peer.address = from;
    peer.lastActiveMs = nowMs;
    // An empty datagram at once, so the responder learns the session works and may use it.
    const std::optional<QByteArray> keepalive = peer.current->Seal({});
    return {Outgoing{kKindTransport, *keepalive, from}, SessionReady{key, from}, std::nullopt};
}

Received SessionTable::ReadTransport(QByteArrayView payload, const Address& from, qint64 nowMs) {
    const std::optional<Transport> transport = DecodeTransport(payload);
    const std::optional<crypto::PublicKey> owner =
        transport ? OwnerOf(transport->receiverIndex, nowMs) : std::nullopt;
    if (!owner) {
        return {};
    }
    const crypto::PublicKey key = *owner;
    Peer& peer = peers_.at(key);
    std::unique_ptr<Session>* slot = nullptr;
    // Indices in owners_ are unique, so at most one slot matches.
    for (std::unique_ptr<Session>* candidate : {&peer.current, &peer.previous, &peer.next}) {
        if (*candidate && (*candidate)->LocalIndex() == transport->receiverIndex) {
            slot = candidate;
        }
    }
    if (slot == nullptr) {
        return {};
    }
    std::optional<QByteArray> plaintext = (*slot)->Open(*transport);
    if (!plaintext) {
        return {};
    }
    Received received;
    // A datagram opened under next is the proof the responder waited for; the initiator's empty
    // keepalive from ReadResponse usually provides it.
    if (slot == &peer.next) {
        Promote(peer, std::move(peer.next), nowMs);
        received.ready = SessionReady{key, from};
    }
    // Updated only after the tag checks, so a datagram with a forged source cannot redirect the
    // peer.
    peer.address = from;
    peer.lastActiveMs = nowMs;
    // An empty plaintext, such as the keepalive, updates address and activity but yields no
    // Opened.
    if (!plaintext->isEmpty()) {
        received.opened = Opened{key, std::move(*plaintext), from};
    }
    return received;
}

std::optional<crypto::PublicKey> SessionTable::OwnerOf(quint32 index, qint64 nowMs) {
    const auto owner = owners_.find(index);
    if (owner == owners_.end()) {
        return std::nullopt;
    }
    const crypto::PublicKey key = owner->second;
    // peers_.at depends on owners_ naming only keys present in peers_; Drop and Forget keep it
    // that way.
    ExpirePeer(peers_.at(key), nowMs);
    return key;
}

bool SessionTable::WithinBudget(const Address& from, qint64 nowMs) {
    if (!budget_.Allow(from, nowMs)) {
        ++overBudget_;
        return false;
    }
    ++handshakesRead_;
    return true;
}

SessionTable::Peer& SessionTable::PeerOf(const crypto::PublicKey& key, qint64 nowMs) {
    const auto found = peers_.find(key);
    if (found != peers_.end()) {
        return found->second;
    }
    // At peerLimit one peer is forgotten first, so adding this one keeps the count at peerLimit.
    if (static_cast<qsizetype>(peers_.size()) >= limits_.peerLimit) {
        EvictOnePeer();
    }
    Peer& peer = peers_[key];
    peer.lastActiveMs = nowMs;
    return peer;
}

void SessionTable::EvictOnePeer() {
    // The least recently active peer, one without a working session first.
    const auto victim =
        std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
            const bool aWorks = a.second.current != nullptr;
            const bool bWorks = b.second.current != nullptr;
            // A peer without a current session sorts before any peer with one; among equals, the
            // smallest lastActiveMs wins. So a peer with no session, last active at 100, goes
            // before a peer with one, last active at 5.
            return aWorks != bWorks ? !aWorks : a.second.lastActiveMs < b.second.lastActiveMs;
        });
    if (victim != peers_.end()) {
        Forget(victim->first);
    }
}

void SessionTable::MakeRoomForHalfOpen() {
    if (Count().halfOpen < limits_.halfOpenLimit) {
        return;
    }
    Peer* oldest = nullptr;
    for (auto& [key, peer] : peers_) {
        // The half-open session with the earliest StartedMs is dropped to make room; its peer
        // entry stays.
        if (peer.next && (!oldest || peer.next->StartedMs() < oldest->next->StartedMs())) {
            oldest = &peer;
        }
    }
    if (oldest) {
        Drop(oldest->next);
    }
}

void SessionTable::ExpirePeer(Peer& peer, qint64 nowMs) {
    // previous goes when its grace ends or, in the loop below, when it reaches rejectAfterMs,
    // whichever comes first.
    if (peer.previous && nowMs >= peer.previousUntilMs) {
        Drop(peer.previous);
    }
    for (std::unique_ptr<Session>* session : {&peer.current, &peer.previous}) {
        if (*session && nowMs - (*session)->StartedMs() >= limits_.rejectAfterMs) {
            Drop(*session);
        }
    }
    // With defaults, next and pending last 30,000 ms, but HandshakeUnderWay counts them only for
    // the first 5,000 ms; in between, a new handshake may replace them.
    if (peer.next && nowMs - peer.next->StartedMs() >= limits_.handshakeLifetimeMs) {
        Drop(peer.next);
    }
    if (peer.pending && nowMs - peer.pending->startedMs >= limits_.handshakeLifetimeMs) {
        Drop(peer.pending);
    }
}

quint32 SessionTable::NewIndex() {
    quint32 index = randomIndex_();
    // Retried until unused, so no two sessions or handshakes share an index; with default limits
    // at most 4096 are held out of 2^32 values.
    while (owners_.contains(index)) {
        index = randomIndex_();
    }
    return index;
}

void SessionTable::Drop(std::unique_ptr<Session>& session) {
    if (session) {
        // Freed so that OwnerOf no longer finds this peer by the index and NewIndex may hand it
        // out again.
        owners_.erase(session->LocalIndex());
        session.reset();
    }
}

void SessionTable::Drop(std::unique_ptr<Pending>& pending) {
    if (pending) {
        owners_.erase(pending->localIndex);
        pending.reset();
    }
}

void SessionTable::Promote(Peer& peer, std::unique_ptr<Session> session, qint64 nowMs) {
    Drop(peer.previous);
    peer.previous = std::move(peer.current);
    // Promoted at 1,000,000 ms with the default 120,000 ms grace, previous opens datagrams until
    // 1,120,000.
    peer.previousUntilMs = nowMs + limits_.previousGraceMs;
    peer.current = std::move(session);
}

bool SessionTable::HandshakeUnderWay(const Peer& peer, qint64 nowMs) const {
    return (peer.pending && nowMs - peer.pending->startedMs < limits_.handshakeRetryMs) ||
           (peer.next && nowMs - peer.next->StartedMs() < limits_.handshakeRetryMs);
}

bool SessionTable::RekeyDue(const Session& session, qint64 nowMs) const {
    const qint64 after =
        limits_.rekeyAfterMs + (session.InitiatedHere() ? 0 : limits_.responderRekeyDelayMs);
    return nowMs - session.StartedMs() >= after ||
           session.SentCount() >= limits_.rekeyAfterMessages;
}

crypto::NoiseHandshake SessionTable::Begin(const crypto::PublicKey& key, const Pending& pending,
                                           QByteArray* firstMessage) const {
    crypto::NoiseHandshake handshake =
        crypto::NoiseHandshake::IkInitiator(local_, key, AsBytes(kPrologue));
    // The stored ephemeral key makes a rebuilt handshake match the first message already sent,
    // which the response was written against.
    handshake.SetEphemeral(pending.ephemeral);
    const auto message = handshake.WriteMessage(
        AsBytes(EncodeInitiationPayload({pending.counter, pending.localIndex})));
    // firstMessage is null when rebuilding after a forged response; the message is then written
    // only to bring the handshake to the state that reads the answer.
    if (message && firstMessage) {
        *firstMessage = AsView(*message).toByteArray();
    }
    return handshake;
}

}  // namespace lanchat::seal
