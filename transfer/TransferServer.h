#pragma once

// The sender's TCP side: listens on the chosen address and serves each live offer's files to
// the address the offer was made to, and to nobody else; an offer made with keys only over a
// connection sealed by a handshake with the key it was made to. It runs on the connection
// thread; its entry points are called there.

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <memory>
#include <optional>
#include <variant>

#include "transfer/Failure.h"
#include "transfer/OfferedFiles.h"
#include "transfer/PeerKeys.h"
#include "transfer/SealedHandshake.h"

namespace lanchat::transfer {

class ServingSession;

class TransferServer : public QObject {
    Q_OBJECT

  public:
    static constexpr int kConnectionLimit = 64;

    explicit TransferServer(QObject* parent = nullptr);
    ~TransferServer() override;

    // Port 0 takes any free port (tests); false with the reason when it cannot listen.
    bool Listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 Port() const { return server_.serverPort(); }

    // Without keys the offer is served in the clear, as to a program that sent no key.
    void Serve(const QByteArray& token, const QHostAddress& receiver,
               std::shared_ptr<const OfferedFiles> files, std::optional<PeerKeys> keys = {});
    // Walks the paths, which takes a while for a large folder, and serves their files; says
    // Listed, or ListingFailed with the reason.
    void ListAndServe(const QByteArray& token, const QHostAddress& receiver,
                      const QStringList& paths, std::optional<PeerKeys> keys = {});
    // Ends the offer and closes its connections.
    void Withdraw(const QByteArray& token);

  signals:
    void Listed(const QByteArray& token,
                std::shared_ptr<const lanchat::transfer::OfferedFiles> files);
    void ListingFailed(const QByteArray& token, const lanchat::transfer::Failure& failure);
    void Progress(const QByteArray& token, quint64 bytes);
    void Finished(const QByteArray& token, bool intact);

  private:
    struct Served {
        QHostAddress receiver;
        std::shared_ptr<const OfferedFiles> files;
        std::optional<PeerKeys> keys;
    };

    void Accept();
    std::variant<std::shared_ptr<const OfferedFiles>, Refusal> FindFiles(
        const QByteArray& token, const QHostAddress& peer,
        const std::optional<crypto::PublicKey>& key) const;
    std::variant<SealedHandshake::Offer, Refusal> FindSealed(const QByteArray& locator,
                                                             const QHostAddress& peer) const;

    QTcpServer server_{this};  // a child, so that it moves with the server to another thread
    QHash<QByteArray, Served> offers_;
    QHash<QByteArray, QByteArray> sealedTokens_;  // by locator, of the offers with keys
    std::vector<ServingSession*> sessions_;
};

}  // namespace lanchat::transfer
