#pragma once

// The record of file transfers, without threads, sockets or disks: which participants can
// receive files, the transfers with their states, the limits on offers received, expiry,
// and how many finished ones are kept. FileTransfers does the sending and the moving of
// bytes, and asks this what each event means.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "transfer/ExtensionDatagrams.h"
#include "transfer/Transfer.h"

namespace lanchat::transfer {

class TransferBook {
  public:
    static constexpr int kOffersPerMinute = 10;  // from one sender
    static constexpr int kOpenIncomingLimit = 32;
    static constexpr qint64 kIdleLimitMs = 60 * 60 * 1000;
    // Finished transfers kept for the window to show, newest first; older ones are dropped.
    static constexpr std::size_t kFinishedKept = 100;

    // Participants as the room lists them, and whether their programs answered the hello.
    void Listed(const QByteArray& peer);
    // Whether it could receive files until now.
    bool Left(const QByteArray& peer);
    bool IsListed(const QByteArray& peer) const { return listed_.contains(peer); }
    // Notes that the participant's program takes files; whether that is news.
    bool CanReceive(const QByteArray& peer);
    bool CanReceiveFiles(const QByteArray& peer) const { return receivers_.contains(peer); }

    enum class Intake {
        Added,
        AlreadyLive,     // its token is that of a live transfer: the same offer again
        TooFrequent,     // more than kOffersPerMinute from this sender
        TooManyIncoming  // kOpenIncomingLimit incoming transfers are live already
    };
    // An offer received from the peer (sealed under peerKey, when it came sealed); with Added,
    // the new transfer's id.
    std::pair<Intake, quint64> TakeOffer(const OfferPayload& offer, const QByteArray& peer,
                                         qint64 nowMs, std::optional<IdentityKey> peerKey = {});
    // An offer this side makes (to the holder of peerKey, when it goes sealed), its files still
    // to be listed; its id.
    quint64 AddOutgoing(const QByteArray& peer, const QByteArray& token, const QString& firstName,
                        qint64 nowMs, std::optional<IdentityKey> peerKey = {});
    // The live outgoing offer's files are listed; its id, or nothing when it has ended.
    std::optional<quint64> ListedFiles(const QByteArray& token, quint32 fileCount,
                                       quint64 totalSize, const QString& firstName);

    enum class Step {
        Nothing,   // no live transfer of that token with that peer, or nothing to do
        Accepted,  // an outgoing offer runs
        Ended
    };
    // A notice from the peer; what it did, and to which transfer.
    std::pair<Step, quint64> TakeNotice(const Notice& notice, const QByteArray& peer, qint64 nowMs);

    // An outgoing offer its receiver took up, by its notice or by connecting: it runs; false
    // when it was not an offer waiting for that.
    bool TakenUp(quint64 id, qint64 nowMs);
    // Whether the transfer is an incoming offer waiting for an answer.
    bool IsWaitingForAnswer(quint64 id) const;
    // Accepts a waiting incoming offer into the folder: it runs.
    void Accept(quint64 id, const QString& folder, qint64 nowMs);
    // Progress of a live transfer; false when it is not live.
    bool Progress(quint64 id, quint64 bytesDone, qint64 nowMs);
    // Ends a live transfer in this state (done counts every byte); false when it was not live.
    bool End(quint64 id, TransferState state, std::optional<Failure> failure = std::nullopt);
    // Drops the oldest finished transfers beyond kFinishedKept; their ids.
    std::vector<quint64> Prune();

    // The live outgoing transfer of this token.
    std::optional<quint64> LiveOutgoing(const QByteArray& token) const;
    std::vector<quint64> Live() const;
    // Live transfers idle for longer than kIdleLimitMs.
    std::vector<quint64> Idle(qint64 nowMs) const;

    const Transfer* Find(quint64 id) const;
    // Oldest first.
    std::vector<const Transfer*> All() const;

  private:
    Transfer* Mutable(quint64 id);
    // The live transfer of this token, when it is with this peer.
    Transfer* LiveWith(const QByteArray& token, const QByteArray& peer);
    quint64 Add(Transfer transfer, qint64 nowMs);
    // Notes one more offer from the sender; whether the limits let it in.
    Intake Admit(const QByteArray& peer, qint64 nowMs);

    QSet<QByteArray> listed_;
    QSet<QByteArray> receivers_;
    QHash<QByteArray, std::deque<qint64>> recentOffers_;  // per sender, times within a minute
    std::map<quint64, Transfer> transfers_;
    // Tokens are unique among live transfers: an offer whose token is live is not taken.
    QHash<QByteArray, quint64> liveByToken_;
    std::deque<quint64> finished_;  // in the order they ended
    quint64 nextId_ = 1;
};

}  // namespace lanchat::transfer
