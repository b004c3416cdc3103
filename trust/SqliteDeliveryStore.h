#pragma once

// The delivery streams' state in trust.sqlite3 (docs/trust-files.md), where the pins are: every
// save is one transaction, so a failed one leaves the state saved before whole.
//
// Two programs of the user may open the file at once. The first to save a stream after both
// loaded it keeps it: the other's saves of that stream are refused, as it would number lines
// alike or show a line again, until it loads or reloads the stream. A load that fails leaves
// this store knowing no stream, so its saves of any stream already in the file are refused too,
// until it reloads them.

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
    // One read transaction: the count of the stream's saves, and the stream itself only when
    // the count is not the one this store knows.
    std::optional<delivery::SenderState> ReloadSenderIfChanged(const QByteArray& key) override;
    std::optional<delivery::ReceiverState> ReloadReceiverIfChanged(const QByteArray& key) override;

    // Why the last load or save failed; nothing when it went through. A reload that fails says
    // why too; one that goes through leaves it, so that it still tells why a save failed when a
    // reload that found nothing to take up came after it.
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
    // Reads the stream of key with read when the file counts other saves of it than known, and
    // then knows the file's count. Nothing when it does not, or when the file could not be read.
    template <typename State>
    std::optional<State> Reload(SqliteStatement& savesOf, const QByteArray& key, qint64* known,
                                int (SqliteDeliveryStore::*read)(const QByteArray&, State*));
    int ReadSenderInside(const QByteArray& key, delivery::SenderState* sender);
    int ReadReceiverInside(const QByteArray& key, delivery::ReceiverState* receiver);
    int SaveSenderInside(const QByteArray& key, const delivery::SenderState& state, qint64* saves);
    int SaveReceiverInside(const QByteArray& key, const delivery::ReceiverState& state,
                           qint64* saves);
    // Counts a save of the stream of key whose saves this store knows as known, unless
    // another program saved it since: SQLITE_OK with the new count, or kSavedElsewhere.
    int Claim(SqliteStatement& claim, const QByteArray& key, qint64 known, qint64* saves);
    // Runs work in a transaction and keeps its failure; true when it went through.
    bool Transact(const std::function<int()>& work);
    // The same in a read transaction, keeping only a failure.
    bool Read(const std::function<int()>& work);

    std::unique_ptr<TrustFile> file_;
    std::map<QByteArray, KnownSender> knownSenders_;
    std::map<QByteArray, qint64> knownReceivers_;
    std::optional<TrustFailure> lastFailure_;
    struct Statements {
        SqliteStatement senders;
        SqliteStatement senderLines;
        SqliteStatement senderSaves;
        SqliteStatement sender;
        SqliteStatement linesOfSender;
        SqliteStatement claimSender;
        SqliteStatement dropSenderLines;
        SqliteStatement addSenderLine;
        SqliteStatement receivers;
        SqliteStatement receiverEpochs;
        SqliteStatement receiverSaves;
        SqliteStatement epochsOfReceiver;
        SqliteStatement claimReceiver;
        SqliteStatement dropReceiverEpochs;
        SqliteStatement addReceiverEpoch;
    } statements_;
};

}  // namespace lanchat::trust
