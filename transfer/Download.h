#pragma once

// The receiver's TCP side of one accepted offer: fetches the list, then each file into a
// ".part" beside its place, from where an earlier attempt stopped, checks its size and
// SHA-256, and only then gives it its final name. With keys, the connection is sealed by a
// handshake with the sender's key. Work is done in bounded steps driven by the socket's
// signals.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "transfer/Failure.h"
#include "transfer/FrameReader.h"
#include "transfer/PeerKeys.h"
#include "transfer/ProgressGate.h"
#include "transfer/SealedSocket.h"
#include "transfer/Sha256.h"

namespace lanchat::transfer {

class Download : public QObject {
    Q_OBJECT

  public:
    enum class Result { Intact, Failed, Cancelled };
    Q_ENUM(Result)

    // How long a download waits for the sender to send anything before it gives up, as when
    // the sender's machine vanished without closing the connection.
    static constexpr int kSilenceLimitMs = 60 * 1000;

    struct Source {
        QHostAddress local;  // the connection comes from this address, as the sender expects
        QHostAddress sender;
        quint16 port = 0;
        QByteArray token;
        quint32 fileCount = 0;  // as the offer said; the list must agree
        quint64 totalSize = 0;
        // The sender's key and this program's: the connection is sealed. Without them it is
        // plain, as to a program that sent no key.
        std::optional<PeerKeys> keys = std::nullopt;
        int silenceLimitMs = kSilenceLimitMs;
    };

    Download(Source source, QString folder, QObject* parent = nullptr);
    ~Download() override;

    void Start();
    // Closes the connection; a file under way stays as its ".part".
    void Abort();

  signals:
    // Bytes of the offer's files that are here, counted from the start.
    void Progress(quint64 bytes);
    // A file intact under its final name, relative to the folder (elements joined by '/').
    void FileReceived(const QString& name, quint64 size, const QByteArray& sha256);
    // Once: every file intact, or why not (the failure says why when the result is Failed).
    void Finished(lanchat::transfer::Download::Result result,
                  const lanchat::transfer::Failure& failure);

  private:
    struct Wanted {
        quint32 index;
        QStringList elements;
        quint64 size;
    };

    void ReadFrames();
    bool Handle(const Frame& frame);
    void TakeRefusal(std::optional<Refusal> refusal);
    bool TakeList(const QByteArray& body);
    void NextFile();
    void HashPrefix();
    // Asks for the file after the last one asked for, from this offset.
    void Request(quint64 offset);
    void RequestAhead();
    bool TakeData(const QByteArray& data);
    bool EndFile(const QByteArray& sha);
    void Fail(const Failure& failure, bool discardPart = false, Result result = Result::Failed);
    // Fails for what the sender sent, which leaves nothing worth resuming.
    void FailForSender(FailureReason reason);
    // Where the file of the list at this place among those wanted goes, once whole.
    QString PlaceOf(std::size_t wanted) const;

    Source source_;
    QString folder_;
    QTcpSocket socket_{this};  // a child, so that it moves with the download to another thread
    SealedSocket* sealed_ = nullptr;  // a child, when the source has keys
    QIODevice* frames_ = &socket_;    // the socket, or sealed_
    QTimer silence_{this};            // restarted whenever the sender is heard
    FrameReader reader_{FramesFrom::Sender};
    bool listed_ = false;
    bool done_ = false;
    std::vector<Wanted> files_;
    std::size_t next_ = 0;       // the file under way
    std::size_t requested_ = 0;  // files asked for so far
    quint64 doneBefore_ = 0;
    ProgressGate progress_;
    // The file under way.
    std::unique_ptr<QFile> part_;
    Sha256 sha_;
    quint64 prefixLeft_ = 0;
    quint64 offset_ = 0;
    quint64 position_ = 0;
    bool started_ = false;
};

}  // namespace lanchat::transfer
