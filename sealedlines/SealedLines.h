#pragma once

// Private lines between lanchat programs, sealed end to end and delivered exactly once, in order
// (docs/sealed-datagrams.md, docs/delivery-records.md): the room's courier for private lines and
// an extension for the datagrams of the sealed kinds.
//
// A hello that names a key starts a handshake with it; only the handshake proves the key, and
// only then is it pinned to the participant (trust on first use) and may the participant's
// lines be opened and lines to it be sent. A private line goes sealed to a participant whose
// program proved a key or claims one in its hello, or whose nickname and machine a pin holds
// (it waits for that key to be proven, from any address); to anyone else in plain, as ever.
// Lines to a pinned key whose holder is away wait for it, across restarts, for 7 days.
//
// A participant that later proves another key is warned of once; when the user had checked the
// old key's safety number, nothing goes to the new key until the user accepts it. A plain
// private line from an address whose program proved a key, or from a look-alike of a checked
// participant at another address, is marked suspect.

#include <QHash>
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <set>

#include "chat/ChatEndpoint.h"
#include "chat/ChatRoom.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/PeerTable.h"
#include "chat/PrivateCourier.h"
#include "chat/RoomExtension.h"
#include "delivery/Inbox.h"
#include "delivery/Outbox.h"
#include "seal/SessionTable.h"
#include "sealedlines/TrustParts.h"
#include "transfer/Greetings.h"
#include "transfer/SealedChannel.h"

namespace lanchat::sealedlines {

// What the user sees of a participant's key.
struct PeerTrust {
    trust::Key key{};
    bool checked = false;
    // The participant showed this key in place of the one pinned to it, and the user has not
    // accepted it yet.
    bool changed = false;
    // When changed: the old key had been checked, so nothing goes to this key for now.
    bool held = false;
    // The 60 digits both sides show, in groups of five.
    QString safetyNumber;
};

class SealedLines : public QObject,
                    public RoomExtension,
                    public PrivateCourier,
                    public transfer::SealedChannel {
    Q_OBJECT

  public:
    // Hooks itself into the room and tells the greetings the identity key; the room, the peers,
    // the endpoint and the greetings must outlive it.
    SealedLines(ChatRoom& room, const TChatUser& localUser, const PeerTable& peers,
                ChatEndpoint& endpoint, transfer::Greetings& greetings, const Clock& clock,
                TrustParts parts, QObject* parent = nullptr);
    ~SealedLines() override;

    const trust::Key& OwnKey() const { return parts_.identity.publicKey; }

    // The key the participant's program proved in this run, and what the user made of it.
    std::optional<PeerTrust> TrustOf(const QByteArray& address);
    // The user compared the safety number with the participant's key (or takes that back).
    bool MarkChecked(const QByteArray& address, bool checked);
    // The participant's new key replaces the one pinned to it, unchecked.
    bool AcceptNewKey(const QByteArray& address);

    CourierAnswer TakePrivateLine(const QByteArray& target, qint32 faceIndex,
                                  const QByteArray& text) override;
    bool IsSuspect(const TChatMessage& message, const QByteArray& source) override;

    void ParticipantListed(const QByteArray& address) override;
    void ParticipantHeard(const QByteArray& address) override;
    void ParticipantLeft(const QByteArray& address) override;
    void ExtensionPacket(const TChatMessage& message, const QByteArray& source) override;

    void SetEvents(Events events) override { events_ = std::move(events); }
    std::optional<transfer::IdentityKey> ProvenKey(const QByteArray& peer) const override;
    bool SendRecord(const QByteArray& peer, quint8 kind, const QByteArray& payload) override;
    std::shared_ptr<const crypto::KeyPair> LocalKeys() const override { return localKeys_; }

  signals:
    // A key was proven, checked, changed or accepted: the participant's marks may differ.
    void TrustChanged(const QByteArray& address);
    // The participant proved a key other than the one pinned to it; warned of once.
    void KeyChanged(const QByteArray& address, const QByteArray& nickname);
    // One of the local user's lines moved on (also shown through the room's window).
    void LineStateChanged(quint64 id, lanchat::OwnLineState state, const QString& reason);

  private:
    struct Proven {
        trust::Key key{};
        // The key shows in place of a pinned one: the pin's own key, and whether it was checked.
        std::optional<trust::Key> replaces;
        bool replacedWasChecked = false;
    };

    qint64 NowMs() const { return clock_.Now().toMSecsSinceEpoch(); }
    // The key a line to target goes sealed to; nothing for a plain line.
    std::optional<trust::Key> KeyFor(const QByteArray& target);
    void Greeted(const QByteArray& address, bool hello, bool answersOurs);
    void StartHandshake(const trust::Key& key, const QByteArray& address);
    // A handshake with key at address unless a session is there (or one is under way).
    void EnsureSession(const trust::Key& key, const QByteArray& address);
    // The key the participant's program proved, or else the one its greeting named; never the
    // user's own.
    std::optional<trust::Key> KeyAt(const QByteArray& address) const;
    // The key the participant's last greeting named, when not the user's own.
    std::optional<trust::Key> GreetedKey(const QByteArray& address) const;
    void Send(const seal::Outgoing& datagram);
    // The handshake proved key for the participant at address: pin it, or warn of a change.
    void KeyProven(const trust::Key& key, const QByteArray& address);
    void Opened(const seal::Opened& opened);
    // A line or a receipt of the delivery streams.
    void DeliveryRecordOpened(const seal::Opened& opened);
    // Seals the plaintext for key and sends it, with a rekey when one is due; false when no
    // session is there.
    bool SealAndSend(const trust::Key& key, const QByteArray& plaintext);
    // Whether lines of key may be opened and shown, and lines to it sent.
    bool Allowed(const trust::Key& key) const;
    // Seals and sends what the outbox has due, and reports the lines' new states.
    void Deliver();
    // Delivers from the event loop, once what happens now is through.
    void DeliverSoon();
    // Sets the timer for the outbox's next wake.
    void ScheduleDelivery();
    quint64 IdOf(const QByteArray& key, quint64 sequence);
    // A line kept from an earlier run reached its end: the user is told in a notice, as no
    // pane shows the line.
    void TellKeptLineEnded(const trust::Key& key, OwnLineState state);
    // Where a line of this run stands, to the room's window and the signal.
    void TellState(quint64 id, OwnLineState state, const QString& reason);
    // The address whose program proved key in this run, or empty.
    QByteArray AddressOf(const trust::Key& key) const;

    ChatRoom& room_;
    const TChatUser& localUser_;
    const PeerTable& peers_;
    ChatEndpoint& endpoint_;
    transfer::Greetings& greetings_;
    const Clock& clock_;
    TrustParts parts_;
    std::shared_ptr<const crypto::KeyPair> localKeys_;
    seal::SessionTable sessions_;
    delivery::Outbox outbox_;
    delivery::Inbox inbox_;
    // What each participant's program proved in this run.
    QHash<QByteArray, Proven> proven_;
    // New keys pinned, at a pace: each costs a row in the pins file, and a crowd of made-up
    // keys must not fill it.
    seal::TokenBucket newPins_;
    // The safety number with each key asked about.
    std::map<trust::Key, QString> safetyNumbers_;
    // Keys held back: a change of a checked participant's key, not yet accepted.
    std::map<trust::Key, trust::Key> held_;
    // Each followed line's id, by the key and sequence of its stream.
    std::map<std::pair<QByteArray, quint64>, quint64> ids_;
    quint64 nextId_ = 1;
    // The lines written in this run, which the panes show, each with the time before which it
    // is not told as away: one written before its key's session is there waits as away in the
    // outbox, though the handshake under way usually sends it a moment later.
    std::map<quint64, qint64> shownIds_;
    // Lines away, not told yet.
    std::set<quint64> awayUntold_;
    Events events_;
    QTimer deliveryTimer_;
    QTimer expiryTimer_;
};

}  // namespace lanchat::sealedlines
