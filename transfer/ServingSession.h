#pragma once

// One receiver's connection to the sender: checks its token and address (and, sealed, the key
// its handshake proved), sends the offer's list and each file it asks for. Its first bytes
// tell a sealed connection from a plain one. Work is done in bounded steps driven by the
// socket's signals, so the event loop stays free however large the files.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "transfer/FrameReader.h"
#include "transfer/OfferedFiles.h"
#include "transfer/ProgressGate.h"
#include "transfer/SealedSocket.h"
#include "transfer/Sha256.h"

namespace lanchat::transfer {

class ServingSession : public QObject {
    Q_OBJECT

  public:
    // The files of the live offer with this token made to this address and to this key (none
    // for a plain connection), or the refusal.
    using OfferLookup = std::function<std::variant<std::shared_ptr<const OfferedFiles>, Refusal>(
        const QByteArray& token, const QHostAddress& peer,
        const std::optional<crypto::PublicKey>& key)>;
    // The live sealed offer the locator names, made to this address, or the refusal.
    using SealedLookup = std::function<std::variant<SealedHandshake::Offer, Refusal>(
        const QByteArray& locator, const QHostAddress& peer)>;

    ServingSession(QTcpSocket* socket, OfferLookup lookup, SealedLookup sealedLookup,
                   QObject* parent);
    ~ServingSession() override;

    const QByteArray& Token() const { return token_; }
    // Tells the receiver that the offer was cancelled, and closes.
    void Close();

  signals:
    // Bytes of the offer's files sent or found already there, counted from the start.
    void Progress(const QByteArray& token, quint64 bytes);
    void Finished(const QByteArray& token, bool intact);
    void Closed();

  private:
    // Once the first bytes are there: frames come plain, or sealed by a handshake.
    bool ChooseFrames();
    void ReadFrames();
    bool Handle(const Frame& frame);
    bool StartFile(const FileRequest& request);
    // Starts the next file asked for, when none is under way.
    void StartQueued();
    void Pump();
    void Refuse(Refusal why);
    // Hands what was written to the system, and closes.
    void FlushAndClose();

    QTcpSocket* socket_;
    OfferLookup lookup_;
    SealedLookup sealedLookup_;
    QIODevice* frames_ = nullptr;     // the socket, or sealed_
    SealedSocket* sealed_ = nullptr;  // a child
    FrameReader reader_{FramesFrom::Receiver};
    QByteArray token_;
    std::shared_ptr<const OfferedFiles> files_;
    std::vector<quint64> bytesBefore_;  // of each entry, the bytes of the entries before it
    bool listSent_ = false;
    std::deque<FileRequest> queued_;
    // The file being sent.
    std::unique_ptr<QFile> file_;
    Sha256 sha_;
    quint64 prefixLeft_ = 0;  // bytes before the offset still to hash
    quint64 remaining_ = 0;   // bytes still to send
    QByteArray chunk_;
    quint64 doneBefore_ = 0;  // bytes of the files before the current one, for progress
    ProgressGate progress_;
    quint64 position_ = 0;
    bool pumpQueued_ = false;
};

}  // namespace lanchat::transfer
