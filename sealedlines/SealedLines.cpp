#include "sealedlines/SealedLines.h"

#include <QRandomGenerator>
#include <algorithm>

#include "chat/ChatMessage.h"
#include "chat/Cp936Text.h"
#include "chat/ShownName.h"
#include "common/WorkerThread.h"
#include "delivery/DeliveryRecords.h"
#include "sealedlines/SealedRecords.h"
#include "trust/SafetyNumber.h"

using namespace Qt::StringLiterals;

namespace lanchat::sealedlines {

namespace {

constexpr int kExpiryIntervalMs = 10 * 1000;
// The delivery timer looks again at least this often, however far off the next wake is.
constexpr qint64 kLongestWaitMs = 60 * 1000;
// A line record's fields before the line (docs/delivery-records.md).
constexpr qsizetype kLineRecordOverhead = 32;
// A room's worth of programs met for the first time at once, then one a second.
constexpr seal::TokenRate kNewPinRate{1, 200};
static_assert(transfer::kSealedRecordOverhead == seal::kTransportOverhead + 6,
              "a carried record's header is six bytes");

QByteArray Bytes(const trust::Key& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()),
                      static_cast<qsizetype>(key.size()));
}

trust::Key KeyFrom(const QByteArray& bytes) {
    trust::Key key{};
    std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), qsizetype(key.size())),
                key.begin());
    return key;
}

crypto::KeyPair SessionKeys(const trust::KeyPair& identity) {
    return crypto::KeyPairFrom(
        crypto::PrivateKey(std::span<const std::uint8_t, 32>(identity.privateKey)));
}

OwnLineState StateOf(delivery::LineState state) {
    switch (state) {
        case delivery::LineState::Sending:
            return OwnLineState::Sending;
        case delivery::LineState::Delivered:
            return OwnLineState::Delivered;
        case delivery::LineState::Away:
            return OwnLineState::Away;
        case delivery::LineState::Undelivered:
            return OwnLineState::Undelivered;
    }
    return OwnLineState::Undelivered;
}

QString ReasonText(delivery::UndeliveredReason reason) {
    switch (reason) {
        case delivery::UndeliveredReason::None:
            return {};
        case delivery::UndeliveredReason::Expired:
            return u"对方七天内没有回来，这句话没有送到"_s;
    }
    return {};
}

}  // namespace

SealedLines::SealedLines(ChatRoom& room, const TChatUser& localUser, const PeerTable& peers,
                         ChatEndpoint& endpoint, transfer::Greetings& greetings, const Clock& clock,
                         TrustParts parts, QObject* parent)
    : QObject(parent),
      room_(room),
      localUser_(localUser),
      peers_(peers),
      endpoint_(endpoint),
      greetings_(greetings),
      clock_(clock),
      parts_(std::move(parts)),
      localKeys_(std::make_shared<const crypto::KeyPair>(SessionKeys(parts_.identity))),
      sessions_(
          *localKeys_, [] { return QRandomGenerator::system()->generate(); },
          [this]() -> std::optional<quint64> {
              quint64 counter = 0;
              if (parts_.counter->Next(NowMs() * 1000, &counter)) {
                  return std::nullopt;
              }
              return counter;
          }),
      outbox_(*parts_.store),
      inbox_(*parts_.store),
      newPins_(kNewPinRate, clock.Now().toMSecsSinceEpoch()) {
    greetings_.SetIdentityKey(OwnKey());
    connect(&greetings_, &transfer::Greetings::Greeted, this, &SealedLines::Greeted);
    // The answer to a hello is paced as every greeting is, so a handshake beside it costs no
    // more; and it is what gets the two programs their session should the answer be lost.
    connect(&greetings_, &transfer::Greetings::Answering, this, [this](const QByteArray& address) {
        if (const std::optional<trust::Key> key = GreetedKey(address)) {
            EnsureSession(*key, address);
        }
    });
    deliveryTimer_.setSingleShot(true);
    connect(&deliveryTimer_, &QTimer::timeout, this, &SealedLines::Deliver);
    expiryTimer_.setInterval(kExpiryIntervalMs);
    connect(&expiryTimer_, &QTimer::timeout, this, [this] { sessions_.Expire(NowMs()); });
    expiryTimer_.start();
    room_.AddExtension(*this);
    room_.SetPrivateCourier(this);
    // Lines kept from an earlier run may be due to expire.
    ScheduleDelivery();
}

SealedLines::~SealedLines() {
    room_.SetPrivateCourier(nullptr);
}

std::optional<trust::Key> SealedLines::KeyFor(const QByteArray& target) {
    // Proven, or greeted with a key this run: lines wait for the handshake that proves it.
    if (const std::optional<trust::Key> key = KeyAt(target)) {
        return key;
    }
    // A pinned participant not greeted yet must not get a plain line: it waits for its key.
    const int index = peers_.IndexOf(target);
    if (index >= 1) {
        std::optional<trust::Pin> pin;
        const TChatUser& peer = peers_.RecordAt(index);
        if (!parts_.pins->FindByName(peer.Nickname, peer.MachineId, &pin) && pin) {
            return pin->key;
        }
    }
    return std::nullopt;
}

CourierAnswer SealedLines::TakePrivateLine(const QByteArray& target, qint32 faceIndex,
                                           const QByteArray& text) {
    Q_ASSERT(OnThreadOf(*this));
    const std::optional<trust::Key> key = KeyFor(target);
    if (!key) {
        return {};
    }
    using Route = CourierAnswer::Route;
    if (held_.contains(*key)) {
        return {Route::Refused, 0,
                u"对方的密钥变了：请先与对方核对安全码，在对方的资料里接受新密钥，再发私聊。"_s};
    }
    const QByteArray line = EncodeLineFields({faceIndex, text});
    const qsizetype room = ChatEndpoint::kDatagramLimit -
                           localUser_.BuildPacket(target, seal::kKindTransport, 0, {}).size() -
                           seal::kTransportOverhead - kLineRecordOverhead;
    if (line.size() > std::min(room, delivery::kLineBytesLimit)) {
        return {Route::Refused, 0, u"这句话太长，无法加密发送。"_s};
    }
    const std::optional<quint64> sequence = outbox_.Submit(Bytes(*key), line, NowMs());
    if (!sequence) {
        // Nothing failed to save: the stream holds as many lines as it keeps.
        return {
            Route::Refused, 0,
            parts_.store->LastFailure()
                ? u"这句私聊无法保存（磁盘已满或只读，或另一个局域网聊天室程序正在给同一个人发私聊），没有发出。"_s
                : u"给对方留的私聊太多了，请等对方收到一些再发。"_s};
    }
    const quint64 id = IdOf(Bytes(*key), *sequence);
    shownIds_[id] = NowMs() + delivery::OutgoingStream::kAwayAfterMs;
    if (const QByteArray address = AddressOf(*key); !address.isEmpty()) {
        EnsureSession(*key, address);
    } else if (KeyAt(target) == key) {
        EnsureSession(*key, target);
    }
    // The line goes from the event loop, after the room has shown it.
    DeliverSoon();
    return {Route::Carried, id};
}

bool SealedLines::IsSuspect(const TChatMessage& message, const QByteArray& source) {
    // Its program seals what it sends us: a plain private line did not come from it.
    if (proven_.contains(source)) {
        return true;
    }
    // A look-alike of a participant whose key the user checked, from another address.
    std::optional<trust::Pin> pin;
    return !parts_.pins->FindByName(message.Nickname, message.MachineId, &pin) && pin &&
           pin->checked && AddressOf(pin->key) != source;
}

std::optional<PeerTrust> SealedLines::TrustOf(const QByteArray& address) {
    const auto proven = proven_.constFind(address);
    if (proven == proven_.constEnd()) {
        return std::nullopt;
    }
    PeerTrust trust;
    trust.key = proven->key;
    std::optional<trust::Pin> pin;
    if (!parts_.pins->FindByKey(proven->key, &pin) && pin) {
        trust.checked = pin->checked;
    }
    trust.changed = proven->replaces.has_value();
    trust.held = held_.contains(proven->key);
    // Thousands of hash rounds: worked out once per key.
    auto number = safetyNumbers_.find(proven->key);
    if (number == safetyNumbers_.end()) {
        number = safetyNumbers_
                     .emplace(proven->key,
                              trust::InGroupsOfFive(trust::SafetyNumber(OwnKey(), proven->key)))
                     .first;
    }
    trust.safetyNumber = number->second;
    return trust;
}

bool SealedLines::MarkChecked(const QByteArray& address, bool checked) {
    const auto proven = proven_.constFind(address);
    // A changed key is accepted first; until then it has no pin of its own to mark.
    if (proven == proven_.constEnd() || proven->replaces ||
        parts_.pins->SetChecked(proven->key, checked)) {
        return false;
    }
    emit TrustChanged(address);
    return true;
}

bool SealedLines::AcceptNewKey(const QByteArray& address) {
    const auto proven = proven_.find(address);
    if (proven == proven_.end() || !proven->replaces ||
        parts_.pins->AcceptNewKey(*proven->replaces)) {
        return false;
    }
    proven->replaces.reset();
    proven->replacedWasChecked = false;
    held_.erase(proven->key);
    outbox_.KeyProven(Bytes(proven->key));
    if (events_.keyProven) {
        events_.keyProven(address);
    }
    emit TrustChanged(address);
    DeliverSoon();
    return true;
}

std::optional<transfer::IdentityKey> SealedLines::ProvenKey(const QByteArray& peer) const {
    const auto proven = proven_.constFind(peer);
    if (proven == proven_.constEnd() || held_.contains(proven->key)) {
        return std::nullopt;
    }
    return proven->key;
}

bool SealedLines::SendRecord(const QByteArray& peer, quint8 kind, const QByteArray& payload) {
    Q_ASSERT(OnThreadOf(*this));
    const std::optional<trust::Key> key = ProvenKey(peer);
    return key && SealAndSend(*key, EncodeCarried({kind, payload}));
}

bool SealedLines::SealAndSend(const trust::Key& key, const QByteArray& plaintext) {
    const std::optional<seal::Sealed> sealed = sessions_.Seal(key, plaintext, NowMs());
    if (!sealed) {
        return false;
    }
    Send(sealed->transport);
    if (sealed->rekey) {
        Send(*sealed->rekey);
    }
    return true;
}

void SealedLines::ParticipantListed(const QByteArray& /*address*/) {}

void SealedLines::ParticipantHeard(const QByteArray& address) {
    Q_ASSERT(OnThreadOf(*this));
    const std::optional<trust::Key> key = KeyAt(address);
    if (!key) {
        return;
    }
    if (proven_.contains(address)) {
        outbox_.PresenceHeard(Bytes(*key));
        DeliverSoon();
    }
    // Lines wait and no session is there (a handshake datagram was lost): try again at each
    // presence, as the session table allows.
    if (outbox_.HasLinesFor(Bytes(*key))) {
        EnsureSession(*key, address);
    }
}

std::optional<trust::Key> SealedLines::KeyAt(const QByteArray& address) const {
    if (const auto proven = proven_.constFind(address); proven != proven_.constEnd()) {
        return proven->key;
    }
    return GreetedKey(address);
}

std::optional<trust::Key> SealedLines::GreetedKey(const QByteArray& address) const {
    const transfer::Capabilities* greeted = greetings_.Of(address);
    if (greeted == nullptr || !greeted->identityKey || *greeted->identityKey == OwnKey()) {
        return std::nullopt;
    }
    return *greeted->identityKey;
}

void SealedLines::EnsureSession(const trust::Key& key, const QByteArray& address) {
    if (!sessions_.HasCurrentSession(key)) {
        StartHandshake(key, address);
    }
}

void SealedLines::ParticipantLeft(const QByteArray& address) {
    Q_ASSERT(OnThreadOf(*this));
    const auto proven = proven_.constFind(address);
    if (proven == proven_.constEnd()) {
        return;
    }
    const trust::Key key = proven->key;
    proven_.erase(proven);
    if (AddressOf(key).isEmpty()) {
        outbox_.KeyLost(Bytes(key));
        DeliverSoon();
    }
}

void SealedLines::Greeted(const QByteArray& address, bool hello, bool answersOurs) {
    const std::optional<trust::Key> key = GreetedKey(address);
    if (!key) {
        return;
    }
    const auto proven = proven_.constFind(address);
    if (proven != proven_.constEnd() && proven->key == *key) {
        // A hello from where the key was proven is that program started anew, which lost its
        // sessions: only a program that proved a key before can ask for this.
        if (hello || !sessions_.HasCurrentSession(*key)) {
            StartHandshake(*key, address);
        }
        return;
    }
    // The side whose hello was answered (or crossed) begins the handshake: its hellos are
    // paced, while anyone can send hellos from a crowd of made-up addresses. The other side
    // begins one beside its answer, which is paced too, or when it has a line for the key.
    if (answersOurs) {
        StartHandshake(*key, address);
    }
}

void SealedLines::StartHandshake(const trust::Key& key, const QByteArray& address) {
    if (const std::optional<seal::Outgoing> initiation =
            sessions_.StartHandshake(key, address, NowMs())) {
        Send(*initiation);
    }
}

void SealedLines::Send(const seal::Outgoing& datagram) {
    endpoint_.Send(localUser_.BuildPacket(datagram.to, datagram.kind, 0, datagram.payload),
                   datagram.to);
}

void SealedLines::ExtensionPacket(const TChatMessage& message, const QByteArray& source) {
    Q_ASSERT(OnThreadOf(*this));
    if (message.Kind != seal::kKindInitiation && message.Kind != seal::kKindResponse &&
        message.Kind != seal::kKindTransport) {
        return;
    }
    const seal::Received received =
        sessions_.Receive(static_cast<seal::SealKind>(message.Kind), message.Text, source, NowMs());
    if (received.reply) {
        Send(*received.reply);
    }
    if (received.ready) {
        KeyProven(received.ready->key, received.ready->address);
    }
    if (received.opened) {
        Opened(*received.opened);
    }
}

void SealedLines::KeyProven(const trust::Key& key, const QByteArray& address) {
    const int index = peers_.IndexOf(address);
    if (index < 1) {
        return;  // proven from an address the room does not list: nobody to pin it to
    }
    const TChatUser& peer = peers_.RecordAt(index);
    std::optional<trust::Pin> known;
    if (parts_.pins->FindByKey(key, &known) || (!known && !newPins_.Take(kNewPinRate, NowMs()))) {
        sessions_.Forget(key);  // not pinned, so not trusted: a later handshake tries again
        return;
    }
    trust::Meeting meeting{};
    trust::Pin pin;
    if (parts_.pins->Meet(key, {peer.Nickname, peer.MachineId, QString::fromLatin1(address)},
                          clock_.Now(), &meeting, &pin)) {
        // Not pinned, so not trusted: the next greeting tries again.
        sessions_.Forget(key);
        return;
    }
    Proven proven;
    proven.key = key;
    if (meeting == trust::Meeting::KeyChanged || meeting == trust::Meeting::ChangeAwaiting) {
        proven.replaces = pin.key;
        proven.replacedWasChecked = pin.checked;
    }
    proven_.insert(address, proven);
    if (meeting == trust::Meeting::KeyChanged) {
        const QByteArray name = ShownName(peer.Nickname);
        room_.ShowNoticeForMe(
            address,
            name + Cp936FromUtf8(
                       pin.checked
                           ? u8" 的密钥变了，与您核对过的不同。在您核对新的安全码并接受之前，"
                             u8"不会给它发送加密私聊。"
                           : u8" 的密钥变了。如果对方没有重装系统或换电脑，请与对方核对安全码。"));
        emit KeyChanged(address, peer.Nickname);
    }
    if (proven.replaces && proven.replacedWasChecked) {
        held_[key] = *proven.replaces;
    } else {
        outbox_.KeyProven(Bytes(key));
        if (events_.keyProven) {
            events_.keyProven(address);
        }
    }
    emit TrustChanged(address);
    DeliverSoon();
}

void SealedLines::Opened(const seal::Opened& opened) {
    const auto proven = proven_.constFind(opened.address);
    if (proven == proven_.constEnd() || proven->key != opened.key) {
        KeyProven(opened.key, opened.address);  // the peer's address changed
    }
    if (!proven_.contains(opened.address) || held_.contains(opened.key) ||
        opened.plaintext.isEmpty()) {
        return;
    }
    if (const std::optional<CarriedRecord> carried = DecodeCarried(opened.plaintext)) {
        if (events_.recordArrived) {
            events_.recordArrived(opened.address, opened.key, carried->kind, carried->payload);
        }
        return;
    }
    DeliveryRecordOpened(opened);
}

void SealedLines::DeliveryRecordOpened(const seal::Opened& opened) {
    const QByteArray key = Bytes(opened.key);
    if (const std::optional<delivery::LineRecord> line = delivery::DecodeLine(opened.plaintext)) {
        const std::optional<delivery::IncomingStream::Arrival> arrival =
            inbox_.LineArrived(key, *line);
        if (!arrival) {
            return;  // not saved: taken as never received, so it comes again
        }
        for (const QByteArray& shown : arrival->shown) {
            if (const std::optional<LineFields> fields = DecodeLineFields(shown)) {
                room_.ShowSealedLine(opened.address, fields->faceIndex, fields->text);
            }
        }
        SealAndSend(opened.key, delivery::EncodeReceipt(arrival->receipt));
    } else if (const std::optional<delivery::ReceiptRecord> receipt =
                   delivery::DecodeReceipt(opened.plaintext)) {
        outbox_.ReceiptArrived(key, *receipt);
        DeliverSoon();
    }
}

void SealedLines::Deliver() {
    const qint64 now = NowMs();
    for (const delivery::Outbox::Outgoing& due : outbox_.Poll(now)) {
        const trust::Key key = KeyFrom(due.key);
        if (held_.contains(key)) {
            continue;
        }
        if (SealAndSend(key, delivery::EncodeLine(due.record))) {
            continue;
        }
        if (const QByteArray address = AddressOf(key); !address.isEmpty()) {
            StartHandshake(key, address);  // the retry goes once the session is there
        }
    }
    for (const delivery::Outbox::Change& change : outbox_.TakeChanges()) {
        const quint64 id = IdOf(change.key, change.change.sequence);
        const OwnLineState state = StateOf(change.change.state);
        const QString reason = ReasonText(change.change.reason);
        const bool ended = state == OwnLineState::Delivered || state == OwnLineState::Undelivered;
        const auto shown = shownIds_.find(id);
        awayUntold_.erase(id);
        if (shown == shownIds_.end()) {
            if (ended) {
                TellKeptLineEnded(KeyFrom(change.key), state);
            }
            emit LineStateChanged(id, state, reason);
        } else if (state == OwnLineState::Away && now < shown->second) {
            awayUntold_.insert(id);
        } else {
            TellState(id, state, reason);
        }
        if (ended) {
            ids_.erase({change.key, change.change.sequence});
            shownIds_.erase(id);
        }
    }
    for (auto id = awayUntold_.begin(); id != awayUntold_.end();) {
        if (shownIds_.at(*id) > now) {
            ++id;
            continue;
        }
        TellState(*id, OwnLineState::Away, {});
        id = awayUntold_.erase(id);
    }
    ScheduleDelivery();
}

void SealedLines::TellState(quint64 id, OwnLineState state, const QString& reason) {
    room_.ShowOwnLineState(id, state, reason);
    emit LineStateChanged(id, state, reason);
}

void SealedLines::DeliverSoon() {
    deliveryTimer_.start(0);
}

void SealedLines::ScheduleDelivery() {
    std::optional<qint64> next = outbox_.NextWakeMs();
    for (const quint64 id : awayUntold_) {
        next = std::min(next.value_or(shownIds_.at(id)), shownIds_.at(id));
    }
    if (!next) {
        return;  // a timer already set runs once more, to no harm
    }
    // Compared before it is taken from: "at once" may be the lowest time there is.
    const qint64 now = NowMs();
    const qint64 wait = *next <= now ? 0 : std::min(*next - now, kLongestWaitMs);
    if (!deliveryTimer_.isActive() || deliveryTimer_.remainingTime() > wait) {
        deliveryTimer_.start(static_cast<int>(wait));
    }
}

quint64 SealedLines::IdOf(const QByteArray& key, quint64 sequence) {
    const auto [found, added] = ids_.try_emplace({key, sequence}, nextId_);
    if (added) {
        ++nextId_;
    }
    return found->second;
}

void SealedLines::TellKeptLineEnded(const trust::Key& key, OwnLineState state) {
    std::optional<trust::Pin> pin;
    const QByteArray name =
        !parts_.pins->FindByKey(key, &pin) && pin ? ShownName(pin->last.nickname) : QByteArray();
    room_.ShowNoticeForMe(AddressOf(key),
                          Cp936FromUtf8(u8"您之前留给 ") + name +
                              Cp936FromUtf8(state == OwnLineState::Delivered
                                                ? u8" 的一句私聊已送达。"
                                                : u8" 的一句私聊七天内没有送达，已放弃。"));
}

QByteArray SealedLines::AddressOf(const trust::Key& key) const {
    for (auto proven = proven_.constBegin(); proven != proven_.constEnd(); ++proven) {
        if (proven->key == key) {
            return proven.key();
        }
    }
    return {};
}

}  // namespace lanchat::sealedlines
