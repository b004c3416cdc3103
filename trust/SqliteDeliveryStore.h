#pragma once

// The delivery streams' state in trust.sqlite3 (docs/trust-files.md), where the pins are: every
// save is one transaction, so a failed one leaves the state saved before whole.
//
// Two programs of the user may open the file at once. The first to save a stream after both
// loaded it keeps it: the other's saves of that stream are refused, as it would number lines
// alike or show a line again, until it loads the streams anew. A load that fails leaves this
// store knowing no stream, so its saves of any stream already in the file are refused too.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "delivery/DeliveryStore.h"
#include "sqlite/SqliteDatabase.h"
#include "trust/TrustFailure.h"
#include "trust/TrustFile.h"

namespace lanchat::trust {

class SqliteDeliveryStore final : public delivery::DeliveryStore {
  public:
    // TrustFile::Open says what happens to the file.
    static std::unique_ptr<SqliteDeliveryStore> Open(
        const QString& path, TrustFailure* failure,
        std::chrono::milliseconds busyTimeout = TrustFile::kBusyTimeout);

    std::map<QByteArray, delivery::SenderState> LoadSenders() override;
    std::map<QByteArray, delivery::ReceiverState> LoadReceivers() override;
    bool SaveSender(const QByteArray& key, const delivery::SenderState& state) override;
    bool SaveReceiver(const QByteArray& key, const delivery::ReceiverState& state) override;

    // Why the last load or save failed; nothing when it went through.
    const std::optional<TrustFailure>& LastFailure() const { return lastFailure_; }

  private:
    // What this store last loaded or saved of a sender's stream.
    struct KnownSender {
        qint64 saves = 0;
        quint64 nextSequence = 0;
    };

    SqliteDeliveryStore() = default;

    // Loads with inside in one transaction. On a failure nothing, and known forgets every
    // stream, so that no save of a stream already in the file goes through.
    template <typename State, typename Known>
    std::map<QByteArray, State> Load(
        std::map<QByteArray, Known>* known,
        int (SqliteDeliveryStore::*inside)(std::map<QByteArray, State>*));
    int LoadSendersInside(std::map<QByteArray, delivery::SenderState>* senders);
    int LoadReceiversInside(std::map<QByteArray, delivery::ReceiverState>* receivers);
    int SaveSenderInside(const QByteArray& key, const delivery::SenderState& state, qint64* saves);
    int SaveReceiverInside(const QByteArray& key, const delivery::ReceiverState& state,
                           qint64* saves);
    // Counts a save of the stream of key whose saves this store knows as known, unless
    // another program saved it since: SQLITE_OK with the new count, or kSavedElsewhere.
    int Claim(SqliteStatement& claim, const QByteArray& key, qint64 known, qint64* saves);
    // Runs work in a transaction and keeps its failure; true when it went through.
    bool Transact(const std::function<int()>& work);

    std::unique_ptr<TrustFile> file_;
    std::map<QByteArray, KnownSender> knownSenders_;
    std::map<QByteArray, qint64> knownReceivers_;
    std::optional<TrustFailure> lastFailure_;
    struct Statements {
        SqliteStatement senders;
        SqliteStatement senderLines;
        SqliteStatement claimSender;
        SqliteStatement dropSenderLines;
        SqliteStatement addSenderLine;
        SqliteStatement receivers;
        SqliteStatement receiverEpochs;
        SqliteStatement claimReceiver;
        SqliteStatement dropReceiverEpochs;
        SqliteStatement addReceiverEpoch;
    } statements_;
};

}  // namespace lanchat::trust
